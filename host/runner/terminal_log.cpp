// SPDX-License-Identifier: LicenseRef-Koralith
#include "terminal_log.h"

#include "log_sink.h"

#include <cstdio>
#include <unistd.h>

namespace {

const char kClearLine[] = "\r\033[K";

} // namespace

TerminalLog::TerminalLog() : m_terminal(isatty(fileno(stderr))) {
    installLogSink([this](int level, const QString &text) { print(formatLogLine(level, text)); });
}

TerminalLog::~TerminalLog() {
    installLogSink(LogSink());
    endProgress();
}

void TerminalLog::print(const QString &line) {
    QMutexLocker lock(&m_mutex);
    if (!m_progress.isEmpty())
        std::fputs(kClearLine, stderr);
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    if (!m_progress.isEmpty())
        std::fputs(m_progress.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void TerminalLog::note(const QString &text) { print(QStringLiteral("koralith-run: ") + text); }

void TerminalLog::showProgress(qint64 rowsRead, qint64 rowsWritten) {
    if (!m_terminal)
        return;
    QMutexLocker lock(&m_mutex);
    m_progress = QStringLiteral("rows read: %1, written: %2").arg(rowsRead).arg(rowsWritten);
    std::fprintf(stderr, "%s%s", kClearLine, m_progress.toUtf8().constData());
    std::fflush(stderr);
}

void TerminalLog::endProgress() {
    QMutexLocker lock(&m_mutex);
    if (m_progress.isEmpty())
        return;
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
    m_progress.clear();
}
