// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/terminal_log.h"

#include "host/lib/log_sink.h"
#include "host/services/output_path.h"
#include "plugin/contract/main_ui.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Puts log lines, runner notes and one live progress line on stderr, and copies records to an
// optional log file. The constructor installs a sink through which log lines arrive; from there,
// and from notes and summaries, text goes through print, which takes the progress line off the
// screen, writes, and draws it again. m_mutex guards the progress text, the log file and the lists
// kept for other ranks. In a shared run, beRank changes the routing: notes wait in a list, and
// ranks above 0 store warnings and errors for rank 0 to print.
const char kClearLine[] = "\r\033[K";

// A line longer than the terminal wraps, and the clearing sequence clears only its last part.
QString fitted(const QString &line) {
    // The size is asked for at each redraw, so a resized window is followed.
    winsize size = {};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return line;
    // One column stays free: on 80 columns at most 79 characters are kept.
    const int width = size.ws_col - 1;
    return line.size() <= width ? line : line.left(width);
}

} // namespace

TerminalLog::TerminalLog(bool quiet)
    : m_quiet(quiet), m_progressShown(!quiet && isatty(fileno(stderr))) {
    m_clock.start();
    installLogSink([this](int level, const QString &text) {
        bool step = false;
        {
            // showProgress reads m_step under the same mutex. The lock ends with this block
            // because print locks m_mutex again, and a QMutex is not recursive by default.
            QMutexLocker lock(&m_mutex);
            step = m_step.noteLine(text, seconds());
        }
        // A counted step is news for the progress line; the terminal above it keeps what a
        // reader wants to scroll back to. Elsewhere (a file, a pipe) every line stays.
        const bool shown = !(m_quiet && level > MainUI::Warning)
                           && !(m_progressShown && step && level == MainUI::Information);
        const QString line = formatLogLine(level, text);
        // Ranks above 0 return before print, so their log lines reach neither stderr nor the log
        // file here.
        if (m_rank > 0) {
            if (level <= MainUI::Warning) {
                QMutexLocker lock(&m_mutex);
                m_keptLines.append(line);
            }
            return;
        }
        // Remembered so that printFromRank can drop another rank's identical line.
        if (m_rank == 0 && level <= MainUI::Warning) {
            QMutexLocker lock(&m_mutex);
            m_printed.insert(line);
        }
        // Called even when shown is false, as the log file still takes the line.
        print(level, text, line, shown);
    });
}

TerminalLog::~TerminalLog() {
    // The sink holds this object's pointer, so it goes before anything else is torn down.
    installLogSink(LogSink());
    endProgress();
    if (m_logFile >= 0)
        ::close(m_logFile);
}

bool TerminalLog::openLogFile(const QString &path, LogFormat format, QString *error) {
    QString reason;
    const std::unique_ptr<OutputPath> target = OutputPath::resolve(path, &reason);
    // When resolve gives no target, reason already says why and nothing is opened.
    const int descriptor = target ? target->openForWriting(&reason) : -1;
    if (descriptor < 0) {
        *error = QStringLiteral("%1: cannot write the log: %2").arg(path, reason);
        return false;
    }
    // The sink has been live since construction, so another thread may be printing while these
    // fields change.
    QMutexLocker lock(&m_mutex);
    m_logFile = descriptor;
    m_logName = path;
    m_logFormat = format;
    return true;
}

void TerminalLog::setOperatorName(const QString &name) {
    QMutexLocker lock(&m_mutex);
    m_operatorName = name;
}

double TerminalLog::seconds() const { return double(m_clock.elapsed()) / 1000; }

bool TerminalLog::closeLogFile() {
    QMutexLocker lock(&m_mutex);
    // Taking the descriptor out first makes a second call close nothing and return the same
    // verdict.
    const int descriptor = std::exchange(m_logFile, -1);
    // On Linux the descriptor is gone even when close reports EINTR, so that is not counted as a
    // failure.
    if (descriptor >= 0 && ::close(descriptor) != 0 && errno != EINTR) {
        const QByteArray note = logFileFailed(errno);
        // Written directly, since print would wait for the mutex held here.
        std::fwrite(note.constData(), 1, std::size_t(note.size()), stderr);
        std::fflush(stderr);
    }
    return !m_logFailed;
}

// Expects m_mutex to be held and a log file to be open. A short write continues where it stopped:
// if 60 of 100 bytes are taken, the next call offers the other 40.
int TerminalLog::writeToLogFile(const QByteArray &bytes) {
    // Unbuffered: a run that is killed keeps its log up to there.
    const char *next = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(m_logFile, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // Without this, a write that takes nothing would repeat for ever.
        if (written == 0)
            return EIO;
        next += written;
        left -= std::size_t(written);
    }
    return 0;
}

// Returns the message instead of printing it, because its callers hold m_mutex. With m_logFile at
// -1 afterwards, print skips the file from then on.
QByteArray TerminalLog::logFileFailed(int error) {
    if (m_logFile >= 0)
        ::close(m_logFile);
    m_logFile = -1;
    m_logFailed = true;
    return printableText(QStringLiteral("koralith-run: the log %1 cannot be written: %2")
                             .arg(m_logName, QString::fromLocal8Bit(std::strerror(error))))
               .toUtf8()
           + '\n';
}

void TerminalLog::print(int level, const QString &text, const QString &shown, bool onTerminal) {
    QMutexLocker lock(&m_mutex);
    QByteArray terminal = onTerminal ? shown.toUtf8() + '\n' : QByteArray();
    if (m_logFile >= 0) {
        const QByteArray record = logFileRecord(m_logFormat, QDateTime::currentDateTime(), level,
                                                m_operatorName, text, shown);
        // The failure note is added even to a line hidden from the terminal, so it is still seen.
        if (const int error = writeToLogFile(record))
            terminal += logFileFailed(error);
    }
    if (terminal.isEmpty())
        return;
    // The progress line has no newline, so the cursor stands at its end; it is erased before the
    // text and redrawn below it.
    if (!m_progress.isEmpty())
        std::fputs(kClearLine, stderr);
    std::fwrite(terminal.constData(), 1, std::size_t(terminal.size()), stderr);
    if (!m_progress.isEmpty())
        std::fputs(m_progress.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void TerminalLog::note(const QString &text, int level) {
    // Rank 0 waits too; only a process outside a shared run, with m_rank at -1, prints at once.
    if (m_rank >= 0) {
        QMutexLocker lock(&m_mutex);
        m_notes.append({level, text});
        return;
    }
    printNote(0, level, text);
}

// Rank 2 gives "koralith-run (rank 2): text", rank 0 plain "koralith-run: text".
void TerminalLog::printNote(int rank, int level, const QString &text) {
    const QString from = rank == 0 ? QString() : QStringLiteral(" (rank %1)").arg(rank);
    const QString line = QStringLiteral("koralith-run%1: ").arg(from) + text;
    print(level, line, printableText(line), true);
}

void TerminalLog::beRank(int rank) {
    QMutexLocker lock(&m_mutex);
    m_rank = rank;
    if (rank > 0)
        m_progressShown = false; // rank 0 shows the job's progress
}

QStringList TerminalLog::takeKeptLines() {
    QMutexLocker lock(&m_mutex);
    // The exchange empties the list, so a line is handed over once.
    return std::exchange(m_keptLines, {});
}

QList<QPair<int, QString>> TerminalLog::takeNotes() {
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_notes, {});
}

void TerminalLog::printFromRank(int rank, const QString &line) {
    {
        QMutexLocker lock(&m_mutex);
        // The insertion also covers lines from other ranks: if ranks 2 and 3 kept the same line,
        // it is printed once, under the rank passed first.
        if (!m_printed.insert(line).second)
            return;
    }
    // "ERROR (rank 2) cannot find ...", "ERROR (rank 2): Earth distance ...".
    qsizetype word = 0;
    while (word < line.size() && line[word].isLetter())
        ++word;
    const QString tagged
        = line.left(word) + QStringLiteral(" (rank %1)").arg(rank) + line.mid(word);
    // Kept lines carry no level number, so it is read back from the first word; whatever does not
    // start with WARNING counts as an error.
    print(line.startsWith(QLatin1String("WARNING")) ? MainUI::Warning : MainUI::Error, tagged,
          tagged, true);
}

void TerminalLog::summary(const QString &text) {
    const QString line = QStringLiteral("koralith-run: ") + text;
    print(MainUI::Information, line, printableText(line), m_progressShown);
}

void TerminalLog::showProgress(qint64 rowsRead, qint64 rowsWritten) {
    if (!m_progressShown)
        return;
    QMutexLocker lock(&m_mutex);
    if (m_progressEnded)
        return;
    const double now = seconds();
    // Stored as well as drawn, so that print can restore it after a log line.
    m_progress = fitted(progressLine(rowsRead, rowsWritten, now, m_step.text(now)));
    std::fprintf(stderr, "%s%s", kClearLine, m_progress.toUtf8().constData());
    std::fflush(stderr);
}

void TerminalLog::endProgress() {
    QMutexLocker lock(&m_mutex);
    // Set even when nothing is on screen, so a late showProgress from another thread cannot bring
    // the line back.
    m_progressEnded = true;
    if (m_progress.isEmpty())
        return;
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
    m_progress.clear();
}
