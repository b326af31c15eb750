// SPDX-License-Identifier: LicenseRef-Koralith
// Log lines and the progress line on stderr, written so that neither garbles the other.
#pragma once

#include <QMutex>
#include <QString>

/// Installs itself as the log sink while it lives. Log lines are printed as they come
/// ("ERROR: ...", "WARNING: ...", "INFO: ..."); on a terminal a progress line is kept below them.
class TerminalLog {
public:
    TerminalLog();
    ~TerminalLog();
    TerminalLog(const TerminalLog &) = delete;
    TerminalLog &operator=(const TerminalLog &) = delete;

    bool onTerminal() const { return m_terminal; }
    /// Redraws the progress line (on a terminal only).
    void showProgress(qint64 rowsRead, qint64 rowsWritten);
    /// Removes the progress line for good.
    void endProgress();
    /// A line of the runner itself, "koralith-run: text".
    void note(const QString &text);

private:
    void print(const QString &line);

    QMutex m_mutex;
    bool m_terminal;
    QString m_progress; // the progress line on screen, empty when none
};
