// SPDX-License-Identifier: LicenseRef-Koralith
// Cells by meta type: text encodings, numbers pointed at by setCol, conversions and lookups.
#include "host/lib/cell_text.h"
#include "host/lib/read_ahead_numbers.h"
#include "plugin/contract/row.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>

// The first byte tells which form a cell has. Up to 126 bytes it holds 0x80 | (length + 1), so
// length 0 gives 0x81 and 126 gives 0xff. At 127 the sum would no longer fit the low seven bits,
// and a plain 0x80 marks the long form.
TEST(Cells, TextEncodingsRoundTripAtTheirBoundaries) {
    RowBuffer buffer;
    for (int length : {0, 1, 3, 125, 126, 127, 128, 5000}) {
        SCOPED_TRACE(length);
        const QString text(length, QLatin1Char('x'));
        const char *cell = OneRow::encodeText(text, buffer);
        EXPECT_EQ(OneRow::decodeText(cell), text);
        // Without the cast a byte from 0x80 up would be negative where char is signed, and neither
        // expectation below could hold.
        const auto first = static_cast<unsigned char>(cell[0]);
        if (length <= 126)
            EXPECT_EQ(first, 0x80 | (length + 1));
        else
            EXPECT_EQ(first, 0x80);
    }
    const QString unicode = QString::fromUtf8("Größe — 東京");
    EXPECT_EQ(OneRow::decodeText(OneRow::encodeText(unicode, buffer)), unicode);
    // A leading U+FEFF is part of the text, not a byte order mark.
    const QString marked = QString(QChar(0xfeff)) + QChar(0xfeff) + QStringLiteral("id");
    EXPECT_EQ(OneRow::decodeText(OneRow::encodeText(marked, buffer)), marked);
}

TEST(Cells, ConstantShortTextCellReadsAsText) {
    // 0x82 is 0x80 | (1 + 1), the first byte for a text of one byte. Comparing all four bytes also
    // checks the two zeros that encodeText puts after the text.
    static const char zero[4] = {char(0x82), '0', 0, 0};
    RowBuffer buffer;
    EXPECT_EQ(std::memcmp(OneRow::encodeText("0", buffer), zero, 4), 0);

    OneRow row;
    row.setNumberOfColumns(2);
    // The cell goes in as a bare pointer, with no buffer behind it; the static array outlives the
    // row. Column 0 is left unset on purpose and has to read as null.
    row.getAllColForWrite()[1] = zero;
    EXPECT_EQ(row.col(1), "0");
    bool ok = false;
    EXPECT_EQ(row.colAsDouble(1, &ok), 0.0);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(row.isNull(0));
    EXPECT_TRUE(row.col(0).isNull());
}

TEST(Cells, SetColIsReadByTheColumnsMetaType) {
    const double distance = 2.5;
    const std::int32_t neighbour = 17;
    OneRow row;
    row.setNumberOfColumns(2);
    row.setMetaType(0, MetaInfo(kMetaDouble, -1));
    row.setMetaType(1, MetaInfo(kMetaKey, -1));
    // The row is handed the address of a number, not a text cell, so only the meta type tells the
    // readers how to take the bytes: eight as a double, four as a 32-bit integer. Both locals must
    // live as long as the row is read.
    row.setCol(0, reinterpret_cast<const char *>(&distance));
    row.setCol(1, reinterpret_cast<const char *>(&neighbour));
    bool ok = false;
    EXPECT_EQ(row.colAsDouble(0, &ok), 2.5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(row.colAsDouble(1, &ok), 17.0);
    EXPECT_EQ(row.col(0), "2.5");
    EXPECT_EQ(row.col(1), "17");
}

// The same setter stores different bytes depending on the column: setColAsDouble writes a binary
// double into column 0 but text into column 2, which has no meta type set.
TEST(Cells, SettersFollowTheMetaType) {
    RowBuffer buffer;
    OneRow row;
    row.setNumberOfColumns(4);
    row.setMetaType(0, MetaInfo(kMetaDouble, -1));
    row.setMetaType(1, MetaInfo(kMetaKey, -1));
    row.setColAsDouble(0, 0.1, buffer);
    row.setColAsKey(1, -4, buffer);
    row.setColAsDouble(2, 1.0 / 3.0, buffer);
    row.setColAsString(3, "text", buffer);
    double stored;
    // Copying the bytes out makes no assumption about how the cell is aligned.
    std::memcpy(&stored, row.getCol(0), sizeof stored);
    EXPECT_EQ(stored, 0.1);
    std::int32_t key;
    std::memcpy(&key, row.getCol(1), sizeof key);
    EXPECT_EQ(key, -4);
    EXPECT_EQ(row.col(2), "0.3333333333333333");
    EXPECT_EQ(row.colAsDouble(2), 1.0 / 3.0) << "shortest form reads back exactly";
    EXPECT_EQ(row.col(3), "text");
    // A text that cannot become a double leaves the column null, so it cannot be mistaken for a
    // real 0.
    row.setColAsString(0, "not a number", buffer);
    EXPECT_TRUE(row.isNull(0));
    row.setNull(3);
    EXPECT_TRUE(row.isNull(3));
}

TEST(Cells, ColAsDoubleReadsNumbersOnlyAndIgnoresTheLocale) {
    // German writes the decimal sign as a comma. A reader that followed the locale would accept
    // "1,5" and stumble over "1.5", the reverse of what the cases demand.
    QLocale::setDefault(QLocale(QLocale::German));
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // when installed; the reading must not care
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    // Blanks around the number, a leading plus and a missing leading zero are accepted.
    // Hexadecimal, nan, infinities and values too large for a double are refused and read as 0.
    const Case cases[] = {
        {"1.5", true, 1.5}, {" -2 ", true, -2.0},    {"+3e2", true, 300.0}, {".25", true, 0.25},
        {"1,5", false, 0},  {"abc", false, 0},       {"", false, 0},        {"nan", false, 0},
        {"inf", false, 0},  {"-Infinity", false, 0}, {"1e999", false, 0},   {"0x10", false, 0},
    };
    RowBuffer buffer;
    OneRow row;
    row.setNumberOfColumns(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        row.setColAsString(0, QString::fromUtf8(c.text), buffer);
        // Starting from the opposite of the expected answer exposes a call that leaves ok
        // untouched.
        bool ok = !c.ok;
        EXPECT_EQ(row.colAsDouble(0, &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
    row.setNull(0);
    bool ok = true;
    EXPECT_EQ(row.colAsDouble(0, &ok), 0.0);
    EXPECT_FALSE(ok);

    OneRow numbers;
    numbers.setNumberOfColumns(1);
    numbers.setMetaType(0, MetaInfo(kMetaDouble, -1));
    // Infinity is refused from a binary cell too, in line with the text "inf" above.
    numbers.setColAsDouble(0, std::numeric_limits<double>::infinity(), buffer);
    numbers.colAsDouble(0, &ok);
    EXPECT_FALSE(ok);
    // Both locales belong to the whole process, so they are put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

TEST(Cells, ColAsDoubleTakesTheNumberBesideACellOnlyInsideAReadAheadWindow) {
    // A text cell "1" whose prefix says 2.5 (as no reader would write it): which one
    // colAsDouble gives shows whether it took the prefix.
    alignas(8) char memory[64] = {};
    // The prefix lies directly before the cell: the double first, then at offset 8 a byte that is
    // 1 when the double counts and 0 when the text is no number.
    char *cell = memory + kReadAheadPrefix;
    const double prefixed = 2.5;
    std::memcpy(memory, &prefixed, sizeof prefixed);
    memory[sizeof prefixed] = 1;
    writeTextCell("1", 1, cell);
    OneRow row;
    row.setNumberOfColumns(1);
    row.setCol(0, cell);

    const int slot = takeReadAheadSlot();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(row.colAsDouble(0), 1.0) << "no window yet";
    setReadAheadWindow(slot, cell, cell + textCellSize(1));
    EXPECT_EQ(row.colAsDouble(0), 2.5);
    memory[sizeof prefixed] = 0; // a text that is no number
    bool ok = true;
    EXPECT_EQ(row.colAsDouble(0, &ok), 0.0);
    EXPECT_FALSE(ok);
    // The three windows that follow miss the cell in different ways. The second ends exactly where
    // the cell starts, which shows that the end is exclusive.
    setReadAheadWindow(slot, cell + 1, cell + 8);
    EXPECT_EQ(row.colAsDouble(0), 1.0) << "a cell before the window";
    setReadAheadWindow(slot, memory, cell);
    EXPECT_EQ(row.colAsDouble(0), 1.0) << "a cell after the window";
    setReadAheadWindow(slot, nullptr, nullptr);
    EXPECT_EQ(row.colAsDouble(0), 1.0) << "a cleared window";
    // The window covers the cell again before the release, so only giving back the slot can
    // explain the fall back to the text.
    setReadAheadWindow(slot, cell, cell + 8);
    releaseReadAheadSlot(slot);
    EXPECT_EQ(row.colAsDouble(0), 1.0) << "a slot given back";
}

TEST(Rows, ColumnLookupFindsTheFirstOfEqualNames) {
    OneRow row;
    row.setNumberOfColumns(3);
    row.setColName(0, "a");
    row.setColName(1, "b");
    row.setColName(2, "a");
    EXPECT_EQ(row.getIndexOfColumn("a"), 0);
    EXPECT_EQ(row.getIndexOfColumn("b"), 1);
    EXPECT_EQ(row.getIndexOfColumn("c"), -1);
    // Renaming after lookups have been made checks that no old answer is kept: "a" moves on to
    // column 2 and "c" changes from -1 to 0.
    row.setColName(0, "c");
    EXPECT_EQ(row.getIndexOfColumn("a"), 2);
    EXPECT_EQ(row.getIndexOfColumn("c"), 0);
}

TEST(RowBuffers, MemoryStaysUntilResetAndIsReused) {
    RowBuffer buffer(64);
    char *first = buffer.allocate(10);
    std::memset(first, 'a', 10);
    // Far more than the 64 bytes the buffer starts with, so it has to grow, and may not move the
    // cells already handed out.
    char *big = buffer.allocate(100000);
    std::memset(big, 'b', 100000);
    EXPECT_EQ(first[9], 'a') << "earlier cells survive later allocations";
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big) % 8, 0u);
    buffer.reset();
    // Getting the same address again shows that reset keeps the memory. Cells from before a reset
    // are therefore overwritten by later ones.
    EXPECT_EQ(buffer.allocate(10), first);
    buffer.deepReset(0);
    EXPECT_NE(buffer.allocate(8), nullptr);
}
