// SPDX-License-Identifier: LicenseRef-Koralith
// Where MainUI::addLog lines go: a host installs its sink here.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

/// Receives every log line: level 1 error, 2 warning, 3 information. Calls are serialised, so a
/// sink need not lock, but it must not call MainUI::addLog itself.
using LogSink = std::function<void(int level, const QString &text)>;

/// Installs sink and returns the one it replaces; an empty sink restores the default, which
/// prints formatLogLine() to stderr.
LogSink installLogSink(LogSink sink);

/// What an operator's line says it is about: a column its input pin lacks
/// (MainUI::addMissingColumnLog), or a name that none of the candidates is
/// (MainUI::addUnmatchedNameLog).
struct LogSubject {
    enum class Kind { MissingColumn, UnmatchedName };
    Kind kind = Kind::MissingColumn;
    int pin = -1; ///< of the missing column
    QString name;
    QStringList candidates; ///< what the unmatched name was looked for among
};

/// What a host appends to a line it knows more about (where in the input an error comes from,
/// the columns a missing column could have been); returns an empty text for most lines. subject
/// is what the line is about, null for a line that does not say. Called for every line,
/// serialised like the sink, before the sink sees the line; it must not call MainUI::addLog
/// itself.
using LogContext
    = std::function<QString(int level, const QString &text, const LogSubject *subject)>;

/// Installs context and returns the one it replaces; an empty context adds nothing.
LogContext installLogContext(LogContext context);

/// "ERROR", "WARNING" or "INFO".
QString logLevelName(int level);
/// Whether text (without its leading line break) starts with the level's word, as in
/// "ERROR cannot find column 'x' on pin 0" or "ERROR: Earth distance ...".
bool startsWithLevelWord(int level, const QString &text);
/// "LEVEL: text", or the text alone when it starts with its level's word, without the line break
/// that error texts start with, and printable.
QString formatLogLine(int level, const QString &text);
/// text with the characters a terminal would act on or drop shown as escapes: NUL as \0, CR as
/// \r, other control characters (C0 but tab and line feed, DEL, C1) as \xHH. Messages quote
/// table cells and file names, which may hold anything.
QString printableText(const QString &text);
