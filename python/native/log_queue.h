// SPDX-License-Identifier: LicenseRef-Koralith
// The lines a run logs on its threads, held until the thread that waits for the run takes them.
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

struct LoggedLine {
    int level;
    QString text;
};

class LogQueue {
public:
    void push(int level, const QString &text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({level, text});
        m_changed.notify_one();
    }
    /// The run is over: no line comes after this one.
    void close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_changed.notify_one();
    }
    /// Waits until a line comes, the queue closes or wait has passed; the lines so far (taken
    /// out of the queue), and whether the queue is closed and nothing is left after them.
    std::pair<std::vector<LoggedLine>, bool> take(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, wait, [this] { return m_closed || !m_lines.empty(); });
        std::vector<LoggedLine> lines;
        lines.swap(m_lines);
        return {std::move(lines), m_closed};
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<LoggedLine> m_lines;
    bool m_closed = false;
};
