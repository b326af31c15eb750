// SPDX-License-Identifier: LicenseRef-Koralith
// Log lines and the progress line on stderr, written so that neither garbles the other, and the
// log file of --log.
#pragma once

#include "host/runner/log_file_format.h"
#include "host/services/progress_text.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

#include <set>

/// Installs itself as the log sink while it lives. Log lines are printed as they come
/// ("ERROR: ...", "WARNING: ...", "INFO: ..."; quiet leaves out the information lines). On a
/// terminal, unless quiet, a progress line is kept below them, and the information lines that
/// count a step ("Distances 20000/1000000 computed", "K-Means Iteration=3 ...") show on it
/// alone. The log file gets every line, each after its time.
class TerminalLog {
public:
    explicit TerminalLog(bool quiet);
    ~TerminalLog();
    TerminalLog(const TerminalLog &) = delete;
    TerminalLog &operator=(const TerminalLog &) = delete;

    /// Also writes every line, of every level, to path, opened as `>` opens it (see OutputPath:
    /// a descriptor's path, /dev/stderr, writes through that descriptor), in format; false with
    /// *error.
    bool openLogFile(const QString &path, LogFormat format, QString *error);
    /// Closes the log file; false when it, or a line before, could not be written. The first
    /// failure is told on stderr as it happens ("the log FILE cannot be written: No space left
    /// on device"), and no more lines go to the file after it.
    bool closeLogFile();
    /// The operator whose lines these are, as the log file's JSON lines name it.
    void setOperatorName(const QString &name);

    /// Redraws the progress line (on a terminal only); the time counts from the construction.
    void showProgress(qint64 rowsRead, qint64 rowsWritten);
    /// Removes the progress line for good: what comes next on the terminal starts on a clean
    /// line, and later calls of showProgress draw nothing.
    void endProgress();
    /// The seconds since the construction.
    double seconds() const;
    /// A line of the runner itself, "koralith-run: text", shown also in quiet mode; level is
    /// what the log file's JSON calls it (an error, unless it says otherwise).
    void note(const QString &text, int level = 1);
    /// The line that sums up a run that succeeded, "koralith-run: text": on a terminal unless
    /// quiet, and in the log file.
    void summary(const QString &text);

    /// One rank of a run that several share. The runner's notes wait for the ranks to agree on
    /// how the run ended (only the rank that decided it has its notes printed); rank 0 prints its
    /// log lines as they come, another rank keeps its warnings and errors for rank 0 to print
    /// (printFromRank) and drops its information lines, which rank 0's repeat.
    void beRank(int rank);
    /// What a rank kept: its warning and error lines as printed, and its notes with their levels.
    QStringList takeKeptLines();
    QList<QPair<int, QString>> takeNotes();
    /// On rank 0: prints another rank's kept line (as formatted, with its rank after the level
    /// word), unless rank 0 printed the same line itself.
    void printFromRank(int rank, const QString &line);
    /// On rank 0: prints a note the ranks agreed on, with the rank it comes from.
    void printNote(int rank, int level, const QString &text);

private:
    /// Writes text, a line of level, as shown (its stderr form): to stderr when onTerminal, and
    /// to the log file.
    void print(int level, const QString &text, const QString &shown, bool onTerminal);
    /// Writes bytes to the log file; 0, or the system's error number.
    int writeToLogFile(const QByteArray &bytes);
    /// Gives up the log file after error; the note that says so, for stderr.
    QByteArray logFileFailed(int error);

    QMutex m_mutex;
    int m_rank = -1; // -1: the run is this process's alone
    QStringList m_keptLines;
    QList<QPair<int, QString>> m_notes;
    std::set<QString> m_printed; // rank 0's warning and error lines
    bool m_quiet;
    bool m_progressShown; // a terminal that shows the progress line
    bool m_progressEnded = false;
    QString m_progress; // the progress line on screen, empty when none
    int m_logFile = -1; // a descriptor of the log file, -1 without one
    QString m_logName;
    LogFormat m_logFormat = LogFormat::Text;
    QString m_operatorName;
    bool m_logFailed = false;
    QElapsedTimer m_clock;
    StepProgress m_step;
};
