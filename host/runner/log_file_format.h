// SPDX-License-Identifier: LicenseRef-Koralith
// How a line of the run goes into the --log file: after its time, or as one JSON object.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

enum class LogFormat {
    Text, ///< "2025-03-14T09:26:53.589+01:00 INFO: text", the line as stderr shows it
    Json, ///< {"time":"...","level":"INFO","operator":"KNN","text":"text"}, one object a line
};

/// The time in ISO 8601 with milliseconds and the offset of its time zone from UTC:
/// "2025-03-14T09:26:53.589+01:00" (or "Z" for UTC).
QString isoTimestamp(const QDateTime &time);

/// One line of the log file, its line break included. level: 1 error, 2 warning, 3 information;
/// text: the operator's (or the runner's) text, without the host's formatting; shown: the line as
/// stderr shows it (formatLogLine), which the text format writes after the time. The JSON text
/// leaves out the level word a text starts with ("ERROR cannot find ..." is "cannot find ...")
/// and the line break error texts start with; JSON escapes keep control characters readable.
QByteArray logFileRecord(LogFormat format, const QDateTime &time, int level,
                         const QString &operatorName, const QString &text, const QString &shown);

/// text as a JSON string, quotes included.
QString jsonString(const QString &text);
