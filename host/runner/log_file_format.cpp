// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/log_file_format.h"

#include "host/lib/log_sink.h"

#include <cstdlib>

namespace {

// Turns one message into one UTF-8 line of the log. logFileRecord stamps it with isoTimestamp,
// then either puts the stamp before the shown line or builds a JSON object whose values all pass
// through jsonString. Only the JSON text goes through withoutLevelWord, since the level has its
// own field there. No state is kept between calls.
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// The text without what the level already says: a leading line break, the level word and the
// colon or blanks after it.
QString withoutLevelWord(int level, QString text) {
    // Taken off before the level test, which looks at the start of the text; it stays off even
    // when no level word follows.
    if (text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    if (!startsWithLevelWord(level, text))
        return text;
    // Steps over the word, at most one colon, then the blanks: "ERROR: no file" at level 1 moves
    // from through 5, 6 and 7, leaving "no file".
    qsizetype from = logLevelName(level).size();
    if (from < text.size() && text.at(from) == QLatin1Char(':'))
        ++from;
    while (from < text.size() && text.at(from) == QLatin1Char(' '))
        ++from;
    return text.mid(from);
}

} // namespace

QString isoTimestamp(const QDateTime &time) {
    // Built from its numbers: no locale may put other digits or separators in a log.
    const QDate date = time.date();
    const QTime clock = time.time();
    // Whole minutes, with the sign written separately because dividing by 60 would lose it for
    // offsets under an hour: -1800 seconds gives -30, then "-00:30".
    const int offset = time.offsetFromUtc() / 60;
    const QString zone = offset == 0 ? QStringLiteral("Z")
                                     : QStringLiteral("%1%2:%3")
                                           .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                           .arg(twoDigits(std::abs(offset) / 60))
                                           .arg(twoDigits(std::abs(offset) % 60));
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
               .arg(date.year(), 4, 10, QLatin1Char('0'))
               .arg(twoDigits(date.month()), twoDigits(date.day()), twoDigits(clock.hour()),
                    twoDigits(clock.minute()), twoDigits(clock.second()))
               .arg(clock.msec(), 3, 10, QLatin1Char('0'))
           + zone;
}

QString jsonString(const QString &text) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            quoted += QLatin1String("\\\"");
            break;
        case u'\\':
            quoted += QLatin1String("\\\\");
            break;
        case u'\n':
            quoted += QLatin1String("\\n");
            break;
        case u'\r':
            quoted += QLatin1String("\\r");
            break;
        case u'\t':
            quoted += QLatin1String("\\t");
            break;
        default:
            // Other controls (C0, DEL, C1), and the line separators JavaScript reads as line ends.
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)
                || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
    }
    return quoted + QLatin1Char('"');
}

QByteArray logFileRecord(LogFormat format, const QDateTime &time, int level,
                         const QString &operatorName, const QString &text, const QString &shown) {
    const QString stamp = isoTimestamp(time);
    if (format == LogFormat::Text)
        return (stamp + QLatin1Char(' ') + shown).toUtf8() + '\n';
    // One arg call fills all four places in a single pass, so a "%1" inside the message stays
    // text.
    return QStringLiteral("{\"time\":%1,\"level\":%2,\"operator\":%3,\"text\":%4}")
               .arg(jsonString(stamp), jsonString(logLevelName(level)), jsonString(operatorName),
                    jsonString(withoutLevelWord(level, text)))
               .toUtf8()
           + '\n';
}
