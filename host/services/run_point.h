// SPDX-License-Identifier: LicenseRef-Koralith
// A point a run passes at the same moment every time (after so many input rows, at a log line),
// and what to do there.
#pragma once

#include <QString>

#include <atomic>
#include <functional>

/// A place in a run that does not depend on timing: a script or a test stops a run there, or
/// waits for it, instead of sleeping. Either part may be left out; the first one passed counts.
struct RunPoint {
    /// Once this many input rows of the full run (every pin, as the progress line counts them)
    /// were handed to the operator; 0: not by rows.
    qint64 afterRowsRead = 0;
    /// When the run logs a line that holds this text, as the line is printed ("INFO: ..."),
    /// without what the host appends; empty: not by log lines.
    QString logText;

    bool isSet() const { return afterRowsRead > 0 || !logText.isEmpty(); }
};

/// Calls an action once, when a run passes its point. The row count and the log lines are
/// reported by whoever sees them; reports may come from any thread. The action runs on the
/// reporting thread, after the row was handed out or before the line reaches the log sink,
/// and may not log (it may run inside the host log).
class RunPointWatch {
public:
    void watch(const RunPoint &point, std::function<void()> action);

    void rowsRead(qint64 rows);
    void lineLogged(int level, const QString &text);
    bool reached() const { return m_reached.load(); }

private:
    void reach();

    RunPoint m_point;
    std::function<void()> m_action;
    std::atomic<bool> m_reached{false};
};
