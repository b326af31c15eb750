// SPDX-License-Identifier: LicenseRef-Koralith
#include "tests/support/recording_log_sink.h"

// Records log lines while the object lives by installing itself as the log sink, and puts the
// previous sink back at the end. The mutex guards the lines between logging and reading threads.
RecordingLogSink::RecordingLogSink(std::function<void(int level, const QString &text)> onLine) {
    m_previous = installLogSink([this, onLine = std::move(onLine)](int level, const QString &text) {
        {
            // Unlocked before onLine runs, so the callback can itself call lines or texts without
            // a deadlock.
            QMutexLocker lock(&m_mutex);
            m_lines.append({level, text});
        }
        if (onLine)
            onLine(level, text);
    });
}

RecordingLogSink::~RecordingLogSink() { installLogSink(std::move(m_previous)); }

QVector<RecordingLogSink::Line> RecordingLogSink::lines() const {
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList RecordingLogSink::texts(int level) const {
    QMutexLocker lock(&m_mutex);
    QStringList texts;
    for (const Line &line : m_lines) {
        // Level 0 selects the lines of every level.
        if (level == 0 || line.level == level)
            texts.append(line.text);
    }
    return texts;
}

bool RecordingLogSink::contains(int level, const QString &text) const {
    // Matches a whole line, not a part of one.
    return texts(level).contains(text);
}

void RecordingLogSink::clear() {
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}
