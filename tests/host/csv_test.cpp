// SPDX-License-Identifier: LicenseRef-Koralith
// CSV tables: RFC 4180 reading in chunks, the errors that stop a run, writing and committing.
#include "host/services/csv_reader.h"
#include "host/services/csv_table.h"
#include "host/services/csv_writer.h"
#include "plugin/contract/row.h"
#include "tests/support/csv_fixture.h"
#include "tests/support/full_device.h"
#include "tests/support/short_reads.h"

#include <QBuffer>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Every record of text as fields; null entries stand for unquoted empty fields.
struct Parsed {
    // The header line is an ordinary record here: CsvReader gives it no special place, so
    // records[0] holds the column names.
    QVector<QStringList> records;
    // Empty when the reader stopped at the end of the text. After an error, records still holds
    // what was read before it.
    QString error;
};

// Runs a CsvReader over the text until it stops and gathers what it gave. readSize goes to the
// ShortReads device, so a caller can cut the same text at different places and expect the same
// result.
Parsed parse(const QByteArray &text, char separator = ',', qint64 readSize = 1 << 20) {
    ShortReads device(text, {readSize});
    CsvReader reader(&device, separator, "t.csv");
    Parsed parsed;
    // readRecord returns false both at the end of the text and on an error, so the error string
    // has to be fetched after the loop to tell the two apart.
    while (reader.readRecord()) {
        QStringList fields;
        for (int i = 0; i < reader.fieldCount(); ++i)
            fields.append(reader.fieldSize(i) == 0 && !reader.fieldQuoted(i) ? QString()
                                                                             : reader.fieldText(i));
        parsed.records.append(fields);
    }
    parsed.error = reader.errorString();
    return parsed;
}

struct ReadCase {
    const char *name;
    QByteArray text;
    char separator;
    QVector<QStringList> records;
};

} // namespace

// Each text must give the same records at each read size. Small reads part what belongs together:
// in "a,b\r\n1,2\r\n" read byte by byte, the \r arrives before its \n, yet the pair must end one
// record and not add a blank one.
TEST(CsvReader, ReadsRfc4180Records) {
    const QString null;
    // Some literals are split in two because a hex escape takes in as many hex digits as follow:
    // "\xbfa" would be a single escape, while "\xbf" "a" is the byte and then the letter.
    const ReadCase cases[] = {
        {"plain", "a,b\n1,2\n", ',', {{"a", "b"}, {"1", "2"}}},
        {"no final newline", "a,b\n1,2", ',', {{"a", "b"}, {"1", "2"}}},
        {"crlf", "a,b\r\n1,2\r\n", ',', {{"a", "b"}, {"1", "2"}}},
        {"quoted separators quotes and newlines",
         "a\n\"x, \"\"y\"\"\nz\"\n",
         ',',
         {{"a"}, {"x, \"y\"\nz"}}},
        {"null and empty text", "a,b,c\n,\"\",\n", ',', {{"a", "b", "c"}, {null, "", null}}},
        {"semicolon", "a;b\n1,5;2\n", ';', {{"a", "b"}, {"1,5", "2"}}},
        {"tab", "a\tb\n\"t\tu\"\tv\n", '\t', {{"a", "b"}, {"t\tu", "v"}}},
        {"byte order mark",
         "\xef\xbb\xbf"
         "a\n1\n",
         ',',
         {{"a"}, {"1"}}},
        {"utf-8",
         "n\nGr\xc3\xb6\xc3\x9f"
         "e\n",
         ',',
         {{"n"}, {QString::fromUtf8("Größe")}}},
        {"lone carriage returns end records", "a,b\r1,2\r", ',', {{"a", "b"}, {"1", "2"}}},
        {"mixed line ends", "a\rb\r\nc\nd", ',', {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"carriage return in quotes is text", "a\r\"x\ry\"\r", ',', {{"a"}, {"x\ry"}}},
        {"quoted field before a lone carriage return", "a\r\"1\"\r2", ',', {{"a"}, {"1"}, {"2"}}},
        {"quoted crlf field end", "a,b\r\n\"1\",\"2\"\r\n", ',', {{"a", "b"}, {"1", "2"}}},
        {"U+FEFF after the mark is text",
         "\xef\xbb\xbf\xef\xbb\xbf"
         "a\n\xef\xbb\xbf"
         "1\n",
         ',',
         {{QChar(0xfeff) + QStringLiteral("a")}, {QChar(0xfeff) + QStringLiteral("1")}}},
    };
    for (const ReadCase &c : cases) {
        // A read of 1 parts the three-byte mark after each byte, 2 parts it before its last byte,
        // 3 ends just behind it, and 1 << 20 is larger than these texts.
        for (qint64 readSize : {1, 2, 3, 1 << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readSize));
            const Parsed parsed = parse(c.text, c.separator, readSize);
            EXPECT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
            EXPECT_EQ(parsed.records, c.records);
        }
    }
}

// A text that holds nothing but the mark counts as empty: no record and no error, wherever the
// reads cut it.
TEST(CsvReader, ByteOrderMarkAloneOrSplitOverReads) {
    // Sizes 1 and 2 end a read inside the mark, 3 ends one exactly at its end, and 4 asks for more
    // than the mark has.
    for (qint64 readSize : {1, 2, 3, 4, 1 << 20}) {
        SCOPED_TRACE(readSize);
        const Parsed mark = parse("\xef\xbb\xbf", ',', readSize);
        EXPECT_TRUE(mark.error.isEmpty()) << mark.error.toStdString();
        EXPECT_TRUE(mark.records.isEmpty());
        // Only a whole mark is skipped; a part of one is invalid text.
        EXPECT_EQ(parse("\xef\xbb\n", ',', readSize).error, "t.csv:1: invalid UTF-8 in field 1");
    }
}

TEST(CsvReader, StopsAtMalformedInputWithFileAndLine) {
    const struct {
        QByteArray text;
        const char *error;
    } cases[] = {
        {"a\n\"open", "t.csv:2: a quoted field is not closed"},
        {"a\nab\"c\n", "t.csv:2: a quote inside an unquoted field"},
        {"a\n\"ab\"c\n", "t.csv:2: text after a closing quote"},
        {"a\nok\n\xff\xfe\n", "t.csv:3: invalid UTF-8 in field 1"},
        {"a,b\nx,\xc3\n", "t.csv:2: invalid UTF-8 in field 2"},
        {"a\n\xc0\xaf\n", "t.csv:2: invalid UTF-8 in field 1"},     // overlong '/'
        {"a\n\xed\xa0\x80\n", "t.csv:2: invalid UTF-8 in field 1"}, // a surrogate
        {"a\r\"x\ry\r\nz\"\rb\"c\r", "t.csv:5: a quote inside an unquoted field"},
    };
    for (const auto &c : cases) {
        for (qint64 readSize : {1, 2, 3, 1 << 20}) {
            SCOPED_TRACE(c.text.toStdString() + ", reads of " + std::to_string(readSize));
            // Just the error is compared; the records read before it are left out of the check.
            EXPECT_EQ(parse(c.text, ',', readSize).error, c.error);
        }
    }
}

TEST(CsvReader, RecordsSpanningReadChunksStayWhole) {
    // Long quoted fields with quotes and separators cross the reader's 64 KiB chunks.
    QByteArray text = "id,text\n";
    QStringList expected;
    // The x run grows by one character a row, from 997 to 1296, so chunk ends fall at different
    // places within the rows. The text comes to about 349,000 bytes, which is more than five
    // chunks of 65,536.
    for (int i = 0; i < 300; ++i) {
        const QString field
            = QString(997 + i, QLatin1Char('x')) + QStringLiteral("\"q\",\n%1").arg(i);
        expected.append(field);
        QByteArray quoted = field.toUtf8();
        // Quotes inside a quoted field are doubled, as RFC 4180 asks. expected keeps the field
        // from before this step, so the reader has to undo the doubling to match it.
        quoted.replace("\"", "\"\"");
        text += QByteArray::number(i) + ",\"" + quoted + "\"\r\n";
    }
    // The default read size of 1 << 20 is larger than the whole text, which leaves the cutting to
    // the reader's own chunks.
    const Parsed parsed = parse(text);
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    // The header and 300 rows. This must be an ASSERT, because the loop below indexes up to
    // records[300].
    ASSERT_EQ(parsed.records.size(), 301);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(parsed.records[i + 1], (QStringList{QString::number(i), expected[i]})) << i;
}

TEST(CsvWriter, AFieldStartingWithU_FEFFIsQuoted) {
    // Unquoted at the start of a file, it would read back as the file's byte order mark.
    QByteArray bytes;
    // QBuffer writes straight into bytes. As bytes is compared while the writer still exists,
    // writeHeader must have handed the line to the device by the time it returns.
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    CsvWriter writer(&device, ',');
    ASSERT_TRUE(writer.writeHeader({QString(QChar(0xfeff)) + "id", "x"}));
    // The quote is now the file's first byte and the mark's three bytes come after it. The plain
    // name x stays unquoted.
    EXPECT_EQ(bytes, "\"\xef\xbb\xbfid\",x\n");
}

// The full line "key,value\n" has ten bytes and the device takes five, "key,v". writeHeader must
// report the short write as a failure and pass on the device's own reason.
TEST(CsvWriter, AWriteTakenInPartSaysWhyItStopped) {
    FullAfter device(5);
    CsvWriter writer(&device, ',');
    EXPECT_FALSE(writer.writeHeader({"key", "value"}));
    EXPECT_EQ(writer.errorString(), "No space left on device");
    EXPECT_EQ(device.taken, "key,v");
}

TEST(CsvTables, SourceGivesNullsTextsAndRowErrors) {
    FileFixture files;
    QString error;
    const QString path = files.write("in.csv", "id,x\na,1.5\n\"\",\nb,2,3\n");
    auto source = CsvTableSource::open(path, ',', &error);
    ASSERT_NE(source, nullptr) << error.toStdString();
    EXPECT_EQ(source->columnNames(), (QStringList{"id", "x"}));
    OneRow row;
    // The row is given the header's width before reading; readRow fills a row that the caller has
    // sized.
    row.setNumberOfColumns(2);
    RowBuffer buffer;
    ASSERT_TRUE(source->readRow(row, buffer));
    EXPECT_EQ(row.col(0), "a");
    EXPECT_EQ(row.colAsDouble(1), 1.5);
    ASSERT_TRUE(source->readRow(row, buffer));
    EXPECT_FALSE(row.isNull(0));
    EXPECT_EQ(row.col(0), "");
    EXPECT_TRUE(row.isNull(1));
    // false alone does not say whether the table ended or a row was bad; errorString does.
    EXPECT_FALSE(source->readRow(row, buffer));
    EXPECT_EQ(source->errorString(), path + ":4: the row has 3 fields, the header has 2");

    const QString blank = files.write("blank.csv", "a,b\n1,2\n\n3,4\n");
    source = CsvTableSource::open(blank, ',', &error);
    ASSERT_TRUE(source->readRow(row, buffer));
    EXPECT_FALSE(source->readRow(row, buffer));
    EXPECT_EQ(source->errorString(), blank + ":3: a blank line in a table of 2 columns");

    // open reads the header itself, so a file without one is refused here with a null source and
    // not at the first readRow.
    EXPECT_EQ(CsvTableSource::open(files.write("empty.csv", ""), ',', &error), nullptr);
    EXPECT_EQ(error, files.path("empty.csv")
                         + ": the file is empty; a header row of column names is needed");
    EXPECT_EQ(CsvTableSource::open(files.path("missing.csv"), ',', &error), nullptr);
    EXPECT_TRUE(error.startsWith(files.path("missing.csv") + ": cannot open"));
}

// The hint needs three things at once: a header of one column, another separator within its name,
// and a mismatch in the first data row. With ',' the row "1,5;2,5;3" splits into "1", "5;2" and
// "5;3", hence 3 fields against 1 for "a;b;c".
TEST(CsvTables, AOneColumnHeaderOverWiderRowsSuggestsTheSeparator) {
    const struct {
        const char *name;
        QByteArray text;
        char separator;
        const char *error; // after "in.csv:line: "
    } cases[] = {
        {"semicolons with decimal commas", "a;b;c\n1,5;2,5;3\n", ',',
         "2: the row has 3 fields, the header has 1 (\"a;b;c\"); if ';' separates the fields, "
         "give it: --sep ';' or --sep auto"},
        {"tabs", "a\tb\n1,5\t2\n", ',',
         "2: the row has 2 fields, the header has 1 (\"a\tb\"); if a tab separates the fields, "
         "give it: --sep tab or --sep auto"},
        {"commas read as semicolons", "a,b\n1;2\n", ';',
         "2: the row has 2 fields, the header has 1 (\"a,b\"); if ',' separates the fields, "
         "give it: --sep ',' or --sep auto"},
        // No other separator in the name, or rows read well before: a plain count.
        {"no other separator in the header", "id\n1,2\n", ',',
         "2: the row has 2 fields, the header has 1"},
        {"a later row", "a;b\nx\n1,2\n", ',', "3: the row has 2 fields, the header has 1"},
        {"several columns", "a;b,c\n1;2,3,4\n", ',', "2: the row has 3 fields, the header has 2"},
    };
    FileFixture files;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QString path = files.write("in.csv", c.text);
        auto source = CsvTableSource::open(path, c.separator, &error);
        ASSERT_NE(source, nullptr) << error.toStdString();
        OneRow row;
        row.setNumberOfColumns(int(source->columnNames().size()));
        RowBuffer buffer;
        // Reads on until a row fails, since in the "a later row" case the first row, x, fits the
        // one column and the error comes with the second.
        while (source->readRow(row, buffer)) {
        }
        EXPECT_EQ(source->errorString(), path + ":" + c.error);
    }
}

// Writes the same two rows twice over an existing file, first as a failed run and then as a
// successful one, and checks when the old content gives way.
TEST(CsvTables, SinkQuotesWhatNeedsItAndCommitsOnlyOnSuccess) {
    FileFixture files;
    const QString path = files.write("out.csv", "old content\n");
    RowBuffer buffer;
    OneRow row;
    row.setNumberOfColumns(4);
    const QStringList names = {"key", "value, \"quoted\"", "n", "empty"};
    for (int i = 0; i < 4; ++i)
        row.setColName(i, names[i]);
    row.setMetaType(2, MetaInfo(kMetaDouble, -1));
    row.setColAsString(0, "line\nbreak", buffer);
    row.setColAsString(1, QString::fromUtf8("Größe;x"), buffer);
    row.setColAsDouble(2, 0.1, buffer);
    row.setColAsString(3, "", buffer);

    // The failed run has to come first: it can only show that the old content stays while no
    // successful run has replaced it.
    for (bool succeeded : {false, true}) {
        QString error;
        auto sink = CsvTableSink::toFile(path, ',', &error);
        ASSERT_NE(sink, nullptr) << error.toStdString();
        ASSERT_TRUE(sink->writeRow(row));
        // The second row differs from the first just in this column. Null is written as nothing
        // and empty text as "", which keeps the two apart when the file is read back.
        row.setNull(3);
        ASSERT_TRUE(sink->writeRow(row));
        // Puts the empty text back, so the next run starts from the same row as this one.
        row.setColAsString(3, "", buffer);
        // finish returns true for the failed run too: dropping the output is what was asked of it,
        // not an error.
        ASSERT_TRUE(sink->finish(row, succeeded));
        if (!succeeded) {
            EXPECT_EQ(FileFixture::read(path), "old content\n") << "a failed run keeps the file";
        }
    }
    // With ',' as separator, a comma, a quote or a line break brings quotes, while the ';' and the
    // non-ASCII letters in the second column do not.
    EXPECT_EQ(FileFixture::read(path).toStdString(),
              std::string("key,\"value, \"\"quoted\"\"\",n,empty\n"
                          "\"line\nbreak\",Gr\xc3\xb6\xc3\x9f"
                          "e;x,0.1,\"\"\n"
                          "\"line\nbreak\",Gr\xc3\xb6\xc3\x9f"
                          "e;x,0.1,\n"));

    QString error;
    // No writeRow comes before finish, so the header must be taken from the row given to finish.
    // The second name is still quoted under ';' because of the quotes in it.
    auto headerOnly = CsvTableSink::toFile(files.path("header.csv"), ';', &error);
    ASSERT_TRUE(headerOnly->finish(row, true));
    EXPECT_EQ(FileFixture::read(files.path("header.csv")),
              QByteArray("key;\"value, \"\"quoted\"\"\";n;empty\n"))
        << "no row written: the header still names the columns";
    auto noColumns = CsvTableSink::toFile(path, ',', &error);
    EXPECT_FALSE(noColumns->finish(OneRow(), true)) << "a file without a header is no table";
    EXPECT_EQ(noColumns->errorString(),
              path + ": the operator gave its output no columns; nothing to write");
    // The refused table was aimed at the same path, and the table committed earlier is still
    // there.
    EXPECT_TRUE(FileFixture::read(path).startsWith("key,"));
    // A folder that does not exist is found out when the sink is made, before a row has been
    // handed over.
    EXPECT_EQ(CsvTableSink::toFile(files.path("no/such/folder/x.csv"), ',', &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST(CsvTables, NumbersReadBackAsTheValuesWritten) {
    // Every form a double column holds, through a sink and a source as two runs see them: a
    // double exactly, an exact float as that float (its shorter text), whole numbers to 2^53
    // exactly either way.
    using D = std::numeric_limits<double>;
    using F = std::numeric_limits<float>;
    // 2^53, the end of the range in which a double holds each whole number exactly. From here
    // doubles are 2 apart, so twoTo53 + 2 is the next one.
    const double twoTo53 = 9007199254740992.0;
    const double values[] = {0.0,
                             -0.0,
                             0.1,
                             -1.0 / 3,
                             1e300,
                             D::min(),
                             D::denorm_min(),
                             -3 * D::denorm_min(),
                             D::max(),
                             twoTo53 - 1,
                             twoTo53,
                             twoTo53 + 2,
                             -twoTo53 - 2,
                             double(16.226f),
                             double(0.21f * 4.5f),
                             double(F::denorm_min()),
                             double(-F::max()),
                             double(123456789.0f),
                             16777217};
    FileFixture files;
    const QString path = files.path("numbers.csv");
    QString error;
    auto sink = CsvTableSink::toFile(path, ',', &error);
    ASSERT_NE(sink, nullptr) << error.toStdString();
    OneRow row;
    row.setNumberOfColumns(1);
    row.setColName(0, "v");
    row.setMetaType(0, MetaInfo(kMetaDouble));
    RowBuffer buffer;
    for (const double value : values) {
        row.setColAsDouble(0, value, buffer);
        ASSERT_TRUE(sink->writeRow(row));
    }
    ASSERT_TRUE(sink->finish(row, true)) << sink->errorString().toStdString();

    auto source = CsvTableSource::open(path, ',', &error);
    ASSERT_NE(source, nullptr) << error.toStdString();
    OneRow read;
    read.setNumberOfColumns(1);
    for (const double value : values) {
        ASSERT_TRUE(source->readRow(read, buffer)) << source->errorString().toStdString();
        SCOPED_TRACE(read.col(0).toStdString());
        bool ok = false;
        const double back = read.colAsDouble(0, &ok);
        ASSERT_TRUE(ok);
        // Checked on its own because -0.0 == 0.0 holds, so comparing the values would not notice a
        // lost sign.
        EXPECT_EQ(std::signbit(back), std::signbit(value));
        // The range test must come first: converting a double beyond the float range to float is
        // undefined behaviour.
        const bool exactFloat
            = std::fabs(value) <= double(F::max()) && double(float(value)) == value;
        const bool whole = value == std::floor(value) && std::fabs(value) <= twoTo53;
        // 16.226f is 16.22599983215332 as a double but is written as 16.226, which reads back as a
        // slightly different double; only as floats are the two equal. Whole numbers up to 2^53
        // keep their digits, so they are compared as doubles even if a float holds them.
        if (exactFloat && !whole)
            EXPECT_EQ(float(back), float(value));
        else
            EXPECT_EQ(back, value);
    }
    // false with an empty error string is the plain end of the table.
    EXPECT_FALSE(source->readRow(read, buffer));
    EXPECT_EQ(source->errorString(), "");
}

// A path that is not a regular file can't be swapped for a finished one, so the table has to be
// written into it, and only after finish has learned that the run succeeded.
TEST(CsvTables, PipesAndDevicesGetTheTableOnlyWhenItIsKept) {
    FileFixture files;
    const QString fifo = files.path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    RowBuffer buffer;
    OneRow row;
    row.setNumberOfColumns(1);
    row.setColName(0, "id");
    row.setColAsString(0, "a", buffer);
    QString error;
    for (bool succeeded : {false, true}) {
        SCOPED_TRACE(succeeded);
        // Nobody reads the pipe yet, and a blocking open for writing waits for a reader. Opening
        // the pipe in toFile or writeRow in that way would hang the test here.
        auto sink = CsvTableSink::toFile(fifo, ',', &error);
        ASSERT_NE(sink, nullptr) << error.toStdString();
        ASSERT_TRUE(sink->writeRow(row));
        QByteArray received;
        std::thread reader; // a failed run never opens the pipe, so nothing may wait on it
        // The reader needs a thread of its own and must start before finish, as each end of a pipe
        // waits for the other to open. Without a writer, the read in a failed run would never
        // return.
        if (succeeded)
            reader = std::thread([&] { received = FileFixture::read(fifo); });
        EXPECT_TRUE(sink->finish(row, succeeded)) << sink->errorString().toStdString();
        if (succeeded) {
            // received belongs to the thread until it has been joined; only then may it be
            // compared.
            reader.join();
            EXPECT_EQ(received, "id\na\n");
        }
        ASSERT_FALSE(QFileInfo(fifo).isFile()) << "the pipe was replaced by a file";
    }

    // Only once pipes are known to be kept: a device wrongly replaced is hard to put back.
    if (!QFileInfo("/dev/full").exists())
        GTEST_SKIP() << "no /dev/full";
    // This device can be opened, but each write to it fails for lack of space. writeRow still
    // succeeds below, and the failure shows in finish, when the table goes out.
    auto full = CsvTableSink::toFile("/dev/full", ',', &error);
    ASSERT_NE(full, nullptr) << error.toStdString();
    ASSERT_TRUE(full->writeRow(row));
    EXPECT_FALSE(full->finish(row, true));
    EXPECT_EQ(full->errorString(), "/dev/full: cannot write: No space left on device");
    EXPECT_FALSE(QFileInfo("/dev/full").isFile());
}
