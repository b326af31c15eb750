// SPDX-License-Identifier: LicenseRef-Koralith
// The --log file's lines: the time before each, or one JSON object a line.
#include "host/runner/log_file_format.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(LogFileFormat, TimesAreIso8601WithMillisecondsAndTheirZone) {
    const QDate date(2025, 3, 4);
    const QTime time(9, 6, 5, 89);
    EXPECT_EQ(isoTimestamp(QDateTime(date, time, Qt::UTC)), "2025-03-04T09:06:05.089Z");
    EXPECT_EQ(isoTimestamp(QDateTime(date, time, Qt::OffsetFromUTC, 5400)),
              "2025-03-04T09:06:05.089+01:30");
    EXPECT_EQ(isoTimestamp(QDateTime(date, time, Qt::OffsetFromUTC, -4 * 3600)),
              "2025-03-04T09:06:05.089-04:00");
}

TEST(LogFileFormat, LinesAfterTheirTimeOrAsJsonObjects) {
    const QDateTime at(QDate(2025, 3, 4), QTime(9, 6, 5, 89), Qt::UTC);
    EXPECT_EQ(logFileRecord(LogFormat::Text, at, 1, "KNN", "\nERROR x", "ERROR x"),
              "2025-03-04T09:06:05.089Z ERROR x\n");

    const struct {
        int level;
        const char *text;
        const char *levelName;
        const char *shown; // the object's text
    } cases[] = {
        // The level is a field of its own: the word a text starts with is not repeated.
        {1, "\nERROR cannot find column 'z' on pin 0", "ERROR", "cannot find column 'z' on pin 0"},
        {1, "\nERROR: No table with problem definition on pin 1?", "ERROR",
         "No table with problem definition on pin 1?"},
        {2, "reductionFactor is 1", "WARNING", "reductionFactor is 1"},
        {3, "INFORMATION is a word", "INFO", "INFORMATION is a word"},
        // Quotes, backslashes, line breaks and control characters stay one line of JSON.
        {1, "a \"b\" c:\\d\nnext\x01\x7f", "ERROR", "a \"b\" c:\\d\nnext\x01\x7f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QByteArray line
            = logFileRecord(LogFormat::Json, at, c.level, "KNN", QString::fromUtf8(c.text), "");
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_EQ(object["time"].toString(), "2025-03-04T09:06:05.089Z");
        EXPECT_EQ(object["level"].toString(), c.levelName);
        EXPECT_EQ(object["operator"].toString(), "KNN");
        EXPECT_EQ(object["text"].toString(), QString::fromUtf8(c.shown));
    }
}
