// SPDX-License-Identifier: LicenseRef-Koralith
// A MainUI log sink that records every line, so tests can assert on exact message texts.
#pragma once

#include "host/lib/log_sink.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

/// Installs itself as the log sink while it lives and puts the previous sink back after.
///
///     RecordingLogSink log;
///     runOperator(op, binding);
///     EXPECT_TRUE(log.contains(1, "\nERROR cannot find column 'x' on pin 0"));
///
/// A test that acts at a given line (stops the run there, say) passes onLine: it is called with
/// each line once the line is recorded, on the thread that logs it, and may not log itself.
class RecordingLogSink {
public:
    struct Line {
        int level;
        QString text;
    };

    explicit RecordingLogSink(std::function<void(int level, const QString &text)> onLine = {});
    ~RecordingLogSink();
    RecordingLogSink(const RecordingLogSink &) = delete;
    RecordingLogSink &operator=(const RecordingLogSink &) = delete;

    QVector<Line> lines() const;
    /// The texts of the lines of that level (1 error, 2 warning, 3 information), 0 for all.
    QStringList texts(int level = 0) const;
    bool contains(int level, const QString &text) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QVector<Line> m_lines;
    LogSink m_previous;
};
