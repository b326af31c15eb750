// SPDX-License-Identifier: LicenseRef-Koralith
// Log lines and the progress line on stderr, written so that neither garbles the other, and the
// log file of --log.
#pragma once

#include "host/services/progress_text.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <set>

/// Installs itself as the log sink while it lives. Log lines are printed as they come
/// ("ERROR: ...", "WARNING: ...", "INFO: ..."; quiet leaves out the information lines); on a
/// terminal, unless quiet, a progress line is kept below them.
class TerminalLog {
public:
    explicit TerminalLog(bool quiet);
    ~TerminalLog();
    TerminalLog(const TerminalLog &) = delete;
    TerminalLog &operator=(const TerminalLog &) = delete;

    /// Also writes every line, of every level, to path, opened as `>` opens it (see OutputPath:
    /// a descriptor's path, /dev/stderr, writes through that descriptor); false with *error.
    bool openLogFile(const QString &path, QString *error);
    /// Closes the log file; false when it, or a line before, could not be written. The first
    /// failure is told on stderr as it happens ("the log FILE cannot be written: No space left
    /// on device"), and no more lines go to the file after it.
    bool closeLogFile();

    /// Redraws the progress line (on a terminal only); the time counts from the construction.
    void showProgress(qint64 rowsRead, qint64 rowsWritten);
    /// Removes the progress line for good: what comes next on the terminal starts on a clean
    /// line, and later calls of showProgress draw nothing.
    void endProgress();
    /// A line of the runner itself, "koralith-run: text"; also in quiet mode.
    void note(const QString &text);

    /// One rank of a run that several share. The runner's notes wait for the ranks to agree on
    /// how the run ended (only the rank that decided it has its notes printed); rank 0 prints its
    /// log lines as they come, another rank keeps its warnings and errors for rank 0 to print
    /// (printFromRank) and drops its information lines, which rank 0's repeat.
    void beRank(int rank);
    /// What a rank kept: its warning and error lines as printed, and its notes.
    QStringList takeKeptLines();
    QStringList takeNotes();
    /// On rank 0: prints another rank's kept line (as formatted, with its rank after the level
    /// word), unless rank 0 printed the same line itself.
    void printFromRank(int rank, const QString &line);
    /// On rank 0: prints a note the ranks agreed on, with the rank it comes from.
    void printNote(int rank, const QString &text);

private:
    void print(int level, const QString &line);
    /// Writes bytes to the log file; 0, or the system's error number.
    int writeToLogFile(const QByteArray &bytes);
    /// Gives up the log file after error; the note that says so, for stderr.
    QByteArray logFileFailed(int error);

    QMutex m_mutex;
    int m_rank = -1; // -1: the run is this process's alone
    QStringList m_keptLines;
    QStringList m_notes;
    std::set<QString> m_printed; // rank 0's warning and error lines
    bool m_quiet;
    bool m_progressShown; // a terminal that shows the progress line
    bool m_progressEnded = false;
    QString m_progress; // the progress line on screen, empty when none
    int m_logFile = -1; // a descriptor of the log file, -1 without one
    QString m_logName;
    bool m_logFailed = false;
    QElapsedTimer m_clock;
    StepProgress m_step;
};
