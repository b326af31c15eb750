// SPDX-License-Identifier: LicenseRef-Koralith
// The block writer: the bytes of the line-by-line writer whatever the threads, and write failures.
#include "host/services/csv_block_writer.h"
#include "host/services/csv_writer.h"
#include "plugin/contract/row.h"
#include "tests/support/csv_fixture.h"
#include "tests/support/full_device.h"

#include <QBuffer>
#include <QFile>

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Rows of every cell kind the writer tells apart: texts that need quotes or not, short and long,
// empty texts, nulls, keys, doubles that are floats or not and the values without digits. Enough
// of them to fill many blocks.
void forEachRow(int rows, const std::function<void(const OneRow &)> &take) {
    OneRow row;
    row.setNumberOfColumns(5);
    const char *names[] = {"id", "This_Idx", "NN_Dist_1", "note", "w"};
    for (int i = 0; i < 5; ++i)
        row.setColName(i, names[i]);
    row.setMetaType(1, MetaInfo(kMetaKey));
    row.setMetaType(2, MetaInfo(kMetaDouble));
    row.setMetaType(4, MetaInfo(kMetaDouble));
    const double specials[]
        = {-0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
           std::numeric_limits<double>::denorm_min(), 9007199254740993.0};
    RowBuffer buffer;
    for (int r = 0; r < rows; ++r) {
        buffer.reset();
        row.setColAsString(
            0, r % 97 == 0 ? QStringLiteral("a \"quoted\", id %1").arg(r) : QString::number(r),
            buffer);
        row.setColAsKey(1, r % 2 ? -r : r, buffer);
        row.setColAsDouble(2, r % 3 ? double(float(r) * 0.01f) : r / 7.0, buffer);
        if (r % 5 == 0)
            row.setNull(3);
        else
            row.setColAsString(3,
                               r % 5 == 1   ? QString("")
                               : r % 5 == 2 ? QStringLiteral("\",") // short, but quoted
                                            : QStringLiteral("x;y\n%1").arg(r),
                               buffer);
        if (r % 11 == 0)
            row.setColAsDouble(4, specials[(r / 11) % 5], buffer);
        else
            row.setNull(4);
        take(row);
    }
}

QByteArray serialBytes(int rows) {
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    CsvWriter writer(&device, ',');
    bool written = true;
    forEachRow(rows, [&](const OneRow &row) { written = written && writer.writeRow(row); });
    EXPECT_TRUE(written);
    return bytes;
}

bool writeBlocks(CsvBlockWriter &writer, int rows) {
    bool added = true;
    forEachRow(rows, [&](const OneRow &row) { added = added && writer.addRow(row); });
    return added && writer.finish();
}

} // namespace

TEST(CsvBlockWriter, WritesTheSerialWritersBytesForAnyThreadCount) {
    FileFixture files;
    // One row, one block's worth, many blocks of the first size, and enough rows (some 7 MB
    // captured) for the blocks to grow past it, for every thread count.
    for (int rows : {1, 3000, 40000, 200000}) {
        const QByteArray expected = serialBytes(rows);
        for (int threads : {1, 2, 7}) {
            SCOPED_TRACE(std::to_string(rows) + " rows, " + std::to_string(threads) + " threads");
            QByteArray bytes;
            QBuffer device(&bytes);
            device.open(QIODevice::WriteOnly);
            CsvBlockWriter toDevice(&device, ',', threads);
            ASSERT_TRUE(writeBlocks(toDevice, rows)) << toDevice.errorString().toStdString();
            EXPECT_EQ(bytes, expected);

            // A file is written through its descriptor, after what Qt had buffered.
            QFile file(files.path("out.csv"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("head\n");
            CsvBlockWriter toFile(&file, ',', threads);
            ASSERT_TRUE(writeBlocks(toFile, rows)) << toFile.errorString().toStdString();
            file.close();
            EXPECT_EQ(FileFixture::read(files.path("out.csv")), "head\n" + expected);
        }
    }
}

TEST(CsvBlockWriter, AFailedWriteStopsTheTableAndSaysWhy) {
    const QByteArray expected = serialBytes(40000);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        FullAfter device(300000);
        CsvBlockWriter writer(&device, ',', threads);
        EXPECT_FALSE(writeBlocks(writer, 40000));
        EXPECT_EQ(writer.errorString(), "No space left on device");
        // What was taken is the table's start, blocks in order.
        EXPECT_EQ(device.taken, expected.left(device.taken.size()));
    }
}

TEST(CsvBlockWriter, EndsItsThreadsWhenTheTableIsDropped) {
    // A failed run destroys the writer with blocks still in flight: no wait, no write after.
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    {
        CsvBlockWriter writer(&device, ',', 3);
        forEachRow(40000, [&](const OneRow &row) { writer.addRow(row); });
    }
    const QByteArray expected = serialBytes(40000);
    EXPECT_LT(bytes.size(), expected.size());
    EXPECT_EQ(bytes, expected.left(bytes.size()));
}
