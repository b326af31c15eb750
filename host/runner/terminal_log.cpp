// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/terminal_log.h"

#include "host/lib/log_sink.h"
#include "plugin/contract/main_ui.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const char kClearLine[] = "\r\033[K";
constexpr int kLevelNote = 0; // the runner's own lines: shown whatever the level filter

// A line longer than the terminal wraps, and the clearing sequence clears only its last part.
QString fitted(const QString &line) {
    winsize size = {};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return line;
    const int width = size.ws_col - 1;
    return line.size() <= width ? line : line.left(width);
}

} // namespace

TerminalLog::TerminalLog(bool quiet)
    : m_quiet(quiet), m_progressShown(!quiet && isatty(fileno(stderr))) {
    m_clock.start();
    installLogSink([this](int level, const QString &text) {
        {
            QMutexLocker lock(&m_mutex);
            m_step.noteLine(text, double(m_clock.elapsed()) / 1000);
        }
        print(level, formatLogLine(level, text));
    });
}

TerminalLog::~TerminalLog() {
    installLogSink(LogSink());
    endProgress();
}

bool TerminalLog::openLogFile(const QString &path, QString *error) {
    QMutexLocker lock(&m_mutex);
    m_logFile.setFileName(path);
    if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error = QStringLiteral("%1: cannot write the log: %2").arg(path, m_logFile.errorString());
        return false;
    }
    return true;
}

void TerminalLog::print(int level, const QString &line) {
    QMutexLocker lock(&m_mutex);
    const QByteArray bytes = line.toUtf8() + '\n';
    if (m_logFile.isOpen()) {
        m_logFile.write(bytes);
        m_logFile.flush(); // a run that is killed keeps its log up to there
    }
    if (m_quiet && level > MainUI::Warning)
        return;
    if (!m_progress.isEmpty())
        std::fputs(kClearLine, stderr);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    if (!m_progress.isEmpty())
        std::fputs(m_progress.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void TerminalLog::note(const QString &text) {
    print(kLevelNote, printableText(QStringLiteral("koralith-run: ") + text));
}

void TerminalLog::showProgress(qint64 rowsRead, qint64 rowsWritten) {
    if (!m_progressShown)
        return;
    QMutexLocker lock(&m_mutex);
    if (m_progressEnded)
        return;
    const double seconds = double(m_clock.elapsed()) / 1000;
    m_progress = fitted(progressLine(rowsRead, rowsWritten, seconds, m_step.text(seconds)));
    std::fprintf(stderr, "%s%s", kClearLine, m_progress.toUtf8().constData());
    std::fflush(stderr);
}

void TerminalLog::endProgress() {
    QMutexLocker lock(&m_mutex);
    m_progressEnded = true;
    if (m_progress.isEmpty())
        return;
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
    m_progress.clear();
}
