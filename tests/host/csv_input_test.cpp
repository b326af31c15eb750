// SPDX-License-Identifier: LicenseRef-Koralith
// What a table's first bytes decide before its rows are read: gzip or zstd compression, and the
// separator when it is to be found; and that no row is lost to what was read ahead.
#include "host/services/compressed_stream.h"
#include "host/services/csv_table.h"
#include "host/services/replay_device.h"
#include "host/services/separator_finder.h"
#include "plugin/contract/row.h"
#include "tests/support/csv_fixture.h"
#include "tests/support/csv_table_contents.h"
#include "tests/support/short_reads.h"

#include <QBuffer>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// "id,x\na,1\n" and "b,2\n" as the gzip and zstd tools write them.
const unsigned char kGzipTable[]
    = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x4c, 0xd1, 0xa9, 0xe0,
       0x4a, 0xd4, 0x31, 0xe4, 0x02, 0x00, 0xbb, 0x88, 0xf1, 0x73, 0x09, 0x00, 0x00, 0x00};
const unsigned char kGzipRow[]
    = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x4b, 0xd2,
       0x31, 0xe2, 0x02, 0x00, 0x7f, 0xe2, 0x99, 0x8c, 0x04, 0x00, 0x00, 0x00};
const unsigned char kZstdTable[]
    = {0x28, 0xb5, 0x2f, 0xfd, 0x04, 0x58, 0x49, 0x00, 0x00, 0x69, 0x64,
       0x2c, 0x78, 0x0a, 0x61, 0x2c, 0x31, 0x0a, 0xbc, 0xa6, 0x86, 0x2d};

// The length comes from the array's type, not from a search for a terminator, so zero bytes inside
// the data do not cut it short. The result owns a copy of the bytes.
template <std::size_t N> QByteArray bytesOf(const unsigned char (&bytes)[N]) {
    return QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(N));
}

// Everything device gives, or the error that ended it.
QByteArray readAll(QIODevice &device, QString *error) {
    QByteArray all;
    char chunk[7]; // small: the codecs are asked for little at a time
    // Ends in one of two ways: a negative count sets *error and returns what came before it, while
    // a count of zero is the end and leaves *error untouched. Callers therefore pass an empty
    // string and can check both the text and the error.
    while (true) {
        const qint64 got = device.read(chunk, sizeof chunk);
        if (got < 0) {
            *error = device.errorString();
            return all;
        }
        if (got == 0)
            return all;
        all.append(chunk, got);
    }
}

QByteArray compressed(Compression compression, const QByteArray &text) {
    QByteArray bytes;
    QBuffer target(&bytes);
    target.open(QIODevice::WriteOnly);
    const auto device = CompressingDevice::create(compression, &target);
    // The whole text must be taken in one write; a smaller count fails the test rather than being
    // retried.
    EXPECT_EQ(device->write(text), text.size());
    // finish() has to come before the return: bytes is handed back while the device still exists,
    // so anything a codec held until its destructor would be missing.
    EXPECT_TRUE(device->finish()) << device->errorString().toStdString();
    return bytes;
}

// A table of rows a row apart, each row's number in both columns.
QByteArray numberedTable(int rows, char separator) {
    // Row 3 with ';' reads "r3;1.5". The decimal mark is a point, so neither a comma nor a
    // semicolon occurs except as the separator. Six significant digits, the default of number(),
    // are enough for the rows used here: row 99999 gives 49999.5.
    QByteArray text = QByteArray("id") + separator + "value\n";
    for (int i = 0; i < rows; ++i)
        text += "r" + QByteArray::number(i) + separator + QByteArray::number(i * 0.5) + '\n';
    return text;
}

} // namespace

TEST(SeparatorFinder, ChoosesTheOneThatSplitsEveryRecordAlike) {
    // A header and exactly 20 records that a semicolon splits in two. A comma splits the records
    // but not the header, so it cannot win. The case that uses this appends "1;2;3", a 21st record
    // of another width, which must not count.
    QByteArray manyRows = "a;b\n";
    for (int i = 0; i < 20; ++i)
        manyRows += "1,5;2\n";
    const struct {
        const char *name;
        QByteArray text;
        char separator; // kFindSeparator: none fits
        // Fields per record and records looked at after the header, so a header alone gives 0
        // records. Both are compared only when a separator is found.
        int fields;
        int records;
    } cases[] = {
        {"commas", "id,x,y\na,1,2\nb,3,4\n", ',', 3, 2},
        {"semicolons with decimal commas", "id;x\na;1,5\nb;2,5\n", ';', 2, 2},
        {"tabs", "id\tx\na\t1\n", '\t', 2, 1},
        {"both split alike: the earlier wins", "a,b;c\n1,2;3\n", ',', 2, 1},
        {"commas in quotes do not count", "id;note\na;\"x, y, z\"\nb;\"u\"\n", ';', 2, 2},
        {"a header alone", "id;x;y\n", ';', 3, 0},
        {"a byte order mark, CR LF", "\xef\xbb\xbfid;x\r\na;1\r\n", ';', 2, 1},
        {"the 20 records after the header decide", manyRows + "1;2;3\n", ';', 2, 20},
        {"one column", "id\na\nb\n", kFindSeparator, 0, 0},
        {"rows of other widths", "a;b\n1;2;3\n", kFindSeparator, 0, 0},
        {"nothing", "", kFindSeparator, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reads of three bytes make the byte order mark, quoted fields and CR LF fall across
        // reads, so the finder has to carry its state from one read to the next.
        ShortReads device(c.text, {3});
        QByteArray readAhead;
        const FoundSeparator found = findSeparator(&device, "in.csv", &readAhead);
        EXPECT_EQ(found.separator, c.separator);
        // When nothing fits, the error must carry the name passed in and list the separators
        // tried. The counts are not checked then.
        if (c.separator == kFindSeparator) {
            EXPECT_EQ(found.error, "in.csv: none of ',', ';' and tab splits the header and the "
                                   "first 20 records into the same number of fields, more than "
                                   "one; name the separator");
            continue;
        }
        EXPECT_EQ(found.fields, c.fields);
        EXPECT_EQ(found.records, c.records);
    }
}

TEST(SeparatorFinder, ReadsAheadOnlyWhatItNeedsAndGivesItBack) {
    // Enough rows for several reads: the finder stops early, and the rows come back whole.
    const QByteArray text = numberedTable(100000, ';');
    ShortReads device(text, {4096});
    QByteArray readAhead;
    const FoundSeparator found = findSeparator(&device, "in.csv", &readAhead);
    EXPECT_EQ(found.separator, ';');
    // A quarter of the text is a loose limit: it allows reading in large steps but fails a finder
    // that goes through the whole table.
    EXPECT_LT(readAhead.size(), text.size() / 4);

    const qsizetype taken = readAhead.size();
    // The second device begins at the byte after those read ahead, so the replay must give the
    // kept bytes once and then go on from the device. A gap or a repeat at the seam would change
    // the text compared below.
    ReplayDevice replay(readAhead,
                        std::make_unique<ShortReads>(text.mid(taken), std::vector<qint64>{4096}));
    QString error;
    EXPECT_EQ(readAll(replay, &error), text);
    EXPECT_TRUE(error.isEmpty());
}

TEST(CompressedInput, DecompressesMembersAndFramesAtAnyReadSize) {
    const QByteArray table = "id,x\na,1\n";
    const struct {
        const char *name;
        Compression compression;
        QByteArray bytes;
        // What it decompresses to, before the error when there is one; damaged data may give
        // anything before its check fails (null: not compared).
        QByteArray text;
        // Null where the data must decompress without an error; otherwise it has to match the
        // entire message.
        const char *error; // a regular expression
    } cases[] = {
        {"gzip", Compression::Gzip, bytesOf(kGzipTable), table, nullptr},
        {"two gzip members", Compression::Gzip, bytesOf(kGzipTable) + bytesOf(kGzipRow),
         table + "b,2\n", nullptr},
        {"zstd", Compression::Zstd, bytesOf(kZstdTable), table, nullptr},
        {"two zstd frames", Compression::Zstd, bytesOf(kZstdTable) + bytesOf(kZstdTable),
         table + table, nullptr},
        {"gzip cut short", Compression::Gzip, bytesOf(kGzipTable).chopped(6), table,
         "the gzip data ends early \\(is the file cut short\\?\\)"},
        {"zstd cut short", Compression::Zstd, bytesOf(kZstdTable).chopped(3), table,
         "the zstd data ends early \\(is the file cut short\\?\\)"},
        {"bytes after the gzip member", Compression::Gzip, bytesOf(kGzipTable) + "id,x\n", table,
         "the gzip data is damaged: incorrect header check"},
        {"damaged gzip", Compression::Gzip, QByteArray(bytesOf(kGzipTable)).replace(12, 4, "xxxx"),
         QByteArray(), "the gzip data is damaged: .*"},
        {"damaged zstd", Compression::Zstd,
         QByteArray(bytesOf(kZstdTable)).replace(4, 2, "\xff\xff"), "",
         "the zstd data is damaged: .*"},
    };
    for (const auto &c : cases) {
        // One byte per read breaks headers, blocks and trailers at every place. With 65536 each of
        // these inputs fits in a single read, so one member or frame can end and the next begin
        // within the same buffer.
        for (const qint64 readSize : {qint64(1), qint64(1) << 16}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readSize));
            // This holds for the damaged cases too: their changes start at byte 12 for gzip and
            // byte 4 for zstd, after the magic number, so the kind is still recognised and the
            // error comes from decompressing.
            EXPECT_EQ(compressionOf(c.bytes.constData(), std::size_t(c.bytes.size())),
                      c.compression);
            const auto device = DecompressingDevice::create(
                c.compression,
                std::make_unique<ShortReads>(c.bytes, std::vector<qint64>{readSize}));
            QString error;
            const QByteArray text = readAll(*device, &error);
            if (!c.error) {
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                EXPECT_EQ(text, c.text);
            } else {
                // Before an error only a beginning of the expected text may come out. QByteArray()
                // is null and skips the check, whereas "" is empty but not null and accepts no
                // output at all, as damaged zstd requires.
                EXPECT_TRUE(c.text.isNull() || c.text.startsWith(text)) << text.toStdString();
                // The anchors make the pattern cover the whole message. Where the codec supplies
                // the reason, ".*" leaves its wording open.
                EXPECT_TRUE(
                    QRegularExpression(QString("^") + c.error + "$").match(error).hasMatch())
                    << error.toStdString();
            }
        }
    }
    // Text never starts a magic number; a magic number's first byte alone may still.
    EXPECT_EQ(compressionOf("id,x", 4), Compression::None);
    EXPECT_TRUE(mayStartMagic("\x1f", 1));
    EXPECT_FALSE(mayStartMagic("i", 1));
}

TEST(CompressedTables, ReadAsTheirPlainTextReads) {
    FileFixture files;
    const QByteArray text = numberedTable(50000, ';');
    const QString plain = files.write("plain.csv", text);
    // Read ahead in blocks, as a large plain file is.
    CsvBlockReader::Settings blocks;
    // With a threshold of 0 the table is read in blocks whatever its size.
    blocks.fromBytes = 0;
    // Chunks of 16384 bytes. The 50000 rows average more than ten bytes each, so the table spans
    // dozens of chunks and rows are cut at many chunk ends.
    blocks.chunkBytes = 1 << 14;
    const CsvTableContents expected = readCsvTable(plain, ';', blocks);
    // Makes sure the reference itself is complete; otherwise two reads that failed alike could
    // pass as equal.
    ASSERT_EQ(expected.rows.size(), 50000);
    for (const Compression compression : {Compression::Gzip, Compression::Zstd}) {
        SCOPED_TRACE(compressionName(compression).toStdString());
        // The name does not matter when reading: the first bytes tell.
        const QString path = files.write("table.bin", compressed(compression, text));
        // Read once with the separator given and once with it to be found. The second has to look
        // into the decompressed text first and still deliver the rows it looked at.
        for (const char separator : {';', kFindSeparator}) {
            const CsvTableContents contents = readCsvTable(path, separator, blocks);
            EXPECT_TRUE(sameContents(contents, expected)) << contents.error.toStdString();
        }
        QString error;
        // Opened once more only to ask the source what it found; no rows are read here.
        const auto source = CsvTableSource::open(path, kFindSeparator, &error);
        ASSERT_NE(source, nullptr) << error.toStdString();
        EXPECT_EQ(source->compression(), compression);
        EXPECT_EQ(source->separatorNote(), path
                                               + ": the separator is ';': it splits the header "
                                                 "and the first 20 records into 2 fields each");
    }
}

TEST(CompressedTables, WrittenCompressedWhenTheNameSaysSo) {
    FileFixture files;
    const QByteArray text = numberedTable(20000, ',');
    const QString plain = files.write("plain.csv", text);
    const CsvTableContents expected = readCsvTable(plain, ',', recordByRecord());
    for (const char *name : {"out.csv.gz", "out.csv.zst"}) {
        SCOPED_TRACE(name);
        // The target already holds text, so that a failed run can be seen to leave it alone.
        const QString path = files.write(name, "kept from before\n");
        QString error;
        auto source = CsvTableSource::open(plain, ',', &error);
        auto sink = CsvTableSink::toFile(path, ',', &error);
        ASSERT_TRUE(source && sink) << error.toStdString();
        OneRow row;
        // The columns are set up once and the same row serves both runs, including the two
        // finish() calls.
        row.setNumberOfColumns(2);
        row.setColName(0, "id");
        row.setColName(1, "value");
        RowBuffer buffer;
        while (source->readRow(row, buffer))
            ASSERT_TRUE(sink->writeRow(row)) << sink->errorString().toStdString();
        // A run that failed keeps what the file held.
        EXPECT_TRUE(sink->finish(row, false));
        // The sink had taken every row by then, so it must not touch the file's contents before a
        // finish() that reports success. Giving up the table is no error either: that finish()
        // returned true.
        EXPECT_EQ(FileFixture::read(path), "kept from before\n");

        // Both ends are opened again, because the first source has been read to its end and the
        // first sink is finished.
        sink = CsvTableSink::toFile(path, ',', &error);
        source = CsvTableSource::open(plain, ',', &error);
        while (source->readRow(row, buffer))
            ASSERT_TRUE(sink->writeRow(row));
        ASSERT_TRUE(sink->finish(row, true)) << sink->errorString().toStdString();
        const QByteArray written = FileFixture::read(path);
        // Judged by the first bytes, not the name: a sink that wrote plain text under a compressed
        // name would fail here.
        EXPECT_NE(compressionOf(written.constData(), std::size_t(written.size())),
                  Compression::None);
        EXPECT_LT(written.size(), text.size() / 2);
        // Reading back goes through the usual detection and must give the same cells as the plain
        // table, which shows that finish() completed the compressed data.
        EXPECT_TRUE(sameContents(readCsvTable(path, ',', recordByRecord()), expected));
    }
}
