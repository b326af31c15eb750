// SPDX-License-Identifier: LicenseRef-Koralith
// Reading ahead in chunks: the rows and errors of reading record by record, wherever chunks end.
#include "host/services/csv_block_reader.h"
#include "tests/support/csv_fixture.h"
#include "tests/support/csv_table_contents.h"

#include <gtest/gtest.h>

namespace {

// Records that put every kind of byte where a chunk may end: quoted separators, doubled quotes,
// line breaks of the three kinds inside and between records, nulls, empty texts, UTF-8.
QByteArray sampleRecords(int count) {
    const char *lineEnds[] = {"\n", "\r\n", "\r"};
    QByteArray text;
    for (int r = 0; r < count; ++r) {
        QByteArray record = QByteArray::number(r) + ',';
        switch (r % 6) {
        case 0:
            record += "\"a, \"\"b\"\"\nc\",1.5";
            break;
        case 1:
            // Numbers in texts a reader must take as the text gives them, and texts that are not.
            record += r % 12 == 1 ? QByteArray(",\"\"") : QByteArray("\" 7\",1e400");
            break;
        case 2:
            record += "Gr\xc3\xb6\xc3\x9f"
                      "e,\"x\r\ny\ry\"";
            break;
        case 3:
            record += r % 12 == 3 ? QByteArray("\"\"\"\",-0") : QByteArray("0x10,-2.5e-3");
            break;
        case 4:
            record += "plain," + QByteArray(r % 50, 'z');
            break;
        default:
            record += "\"\r\",\"\n\"";
            break;
        }
        text += record + lineEnds[(r / 6) % 3];
    }
    return text;
}

} // namespace

TEST(CsvBlockReader, GivesTheRowsAndErrorsOfReadingRecordByRecord) {
    const QByteArray body = sampleRecords(300);
    const struct {
        const char *name;
        QByteArray text;
        const char *header;
    } cases[] = {
        {"well formed", body, "id,a,b\n"},
        {"no final line end", body + "300,last,1", "id,a,b\n"},
        {"byte order mark and crlf header", body, "\xef\xbb\xbfid,a,b\r\n"},
        {"quote inside a field", body + "300,ab\"c,1\n" + body, "id,a,b\n"},
        {"text after a closing quote", body + "300,\"ab\"c,1\n" + body, "id,a,b\n"},
        {"invalid UTF-8", body + "300,\xc3(,1\n" + body, "id,a,b\n"},
        {"a field too many", body + "300,a,b,c\n" + body, "id,a,b\n"},
        {"a blank line", body + "\n" + body, "id,a,b\n"},
        {"an open quote at the end", body + "300,\"open,1\n1,2,3\n", "id,a,b\n"},
        {"a wrong separator", "1,5;2;3\n4;5;6\n", "a;b;c\n"},
        {"an empty table", "", "id,a,b\n"},
    };
    FileFixture files;
    for (const auto &c : cases) {
        const QString path = files.write("in.csv", c.header + c.text);
        const CsvTableContents expected = readCsvTable(path, ',', recordByRecord());
        for (std::size_t chunkBytes : {std::size_t(1), std::size_t(7), std::size_t(100),
                                       std::size_t(4096), std::size_t(1) << 20}) {
            for (int threads : {1, 3}) {
                SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunkBytes)
                             + ", " + std::to_string(threads) + " threads");
                CsvBlockReader::Settings settings;
                settings.threads = threads;
                settings.chunkBytes = chunkBytes;
                settings.fromBytes = 0;
                const CsvTableContents ahead = readCsvTable(path, ',', settings);
                EXPECT_EQ(ahead.error.toStdString(), expected.error.toStdString());
                ASSERT_EQ(ahead.rows.size(), expected.rows.size());
                EXPECT_EQ(ahead.rows, expected.rows);
                EXPECT_EQ(ahead.numbers, expected.numbers);
                EXPECT_TRUE(sameContents(ahead, expected)); // null cells where they were
            }
        }
    }
}

TEST(CsvBlockReader, ASourceDroppedEarlyEndsItsThreads) {
    // An operator that stops early leaves chunks read ahead and workers waiting for room.
    FileFixture files;
    const QString path = files.write("in.csv", "id,a,b\n" + sampleRecords(5000));
    CsvBlockReader::Settings settings;
    settings.threads = 2;
    settings.chunkBytes = 64;
    settings.fromBytes = 0;
    const CsvTableContents some = readCsvTable(path, ',', settings, 3);
    EXPECT_EQ(some.rows.size(), 3);
    EXPECT_EQ(some.rows, readCsvTable(path, ',', recordByRecord(), 3).rows);
}
