// SPDX-License-Identifier: LicenseRef-Koralith
// A run control for core tests: records the log and can stop the run after a number of polls.
// Searches poll and log from every thread of their team, so both go under a lock.
#pragma once

#include "plugin/support/run_control.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class RecordingRunControl : public RunControl {
public:
    /// runningPolls: how many running() calls answer true before the run counts as stopped;
    /// negative for never.
    explicit RecordingRunControl(long long runningPolls = -1) : m_runningPolls(runningPolls) {}

    bool running() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pollsMade;
        if (m_runningPolls < 0)
            return true;
        if (m_runningPolls == 0)
            return false;
        --m_runningPolls;
        return true;
    }
    void log(LogLevel level, const std::string &text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.emplace_back(level, text);
    }

    /// How many times running() was asked.
    long long pollsMade() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pollsMade;
    }

    /// The texts logged at level, in order.
    std::vector<std::string> textsAt(int level) const {
        std::vector<std::string> texts;
        for (const auto &line : lines)
            if (line.first == level)
                texts.push_back(line.second);
        return texts;
    }

    /// The texts that start with prefix, in order.
    std::vector<std::string> linesStartingWith(const std::string &prefix) const {
        std::vector<std::string> found;
        for (const auto &line : lines)
            if (line.second.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line.second);
        return found;
    }

    std::vector<std::pair<int, std::string>> lines;

private:
    mutable std::mutex m_mutex;
    mutable long long m_runningPolls;
    mutable long long m_pollsMade = 0;
};

} // namespace test_support
