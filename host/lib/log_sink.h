// SPDX-License-Identifier: LicenseRef-Koralith
// Where MainUI::addLog lines go: a host installs its sink here.
#pragma once

#include <QString>

#include <functional>

/// Receives every log line: level 1 error, 2 warning, 3 information. Calls are serialised, so a
/// sink need not lock, but it must not call MainUI::addLog itself.
using LogSink = std::function<void(int level, const QString &text)>;

/// Installs sink and returns the one it replaces; an empty sink restores the default, which
/// prints formatLogLine() to stderr.
LogSink installLogSink(LogSink sink);

/// "ERROR", "WARNING" or "INFO".
QString logLevelName(int level);
/// "LEVEL: text", without the line break that error texts start with, and printable.
QString formatLogLine(int level, const QString &text);
/// text with the characters a terminal would act on or drop shown as escapes: NUL as \0, CR as
/// \r, other control characters (C0 but tab and line feed, DEL, C1) as \xHH. Messages quote
/// table cells and file names, which may hold anything.
QString printableText(const QString &text);
