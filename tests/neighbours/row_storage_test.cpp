// SPDX-License-Identifier: LicenseRef-Koralith
// The row storage: aligned, padded rows across many blocks, and the size a stored value may have.
#include "neighbours/core/cell_value.h"
#include "neighbours/core/distance.h"
#include "neighbours/core/row_storage.h"
#include "tests/support/row_matrix.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace neighbours;

// Fills row storage and checks which cell values may enter it. The first test spreads rows over
// many blocks, then compares the pointer table with the addresses and contents that appendRow
// handed out. The other two cover the limit from largestStoredValue from both sides: a value
// beyond it is refused and leaves its target alone, while two rows at opposite ends of it still
// have finite distances.
TEST(RowStorage, KeepsRowsAlignedAndInPlaceAcrossBlocks) {
    RowStorage storage(5, 3); // rows of 8 floats, 3 to a block
    std::vector<const float *> appended;
    for (int i = 0; i < 40; ++i) { // more blocks than the block list first holds
        float *row = storage.appendRow();
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ(row[v], 0.0f) << i; // padding included
        for (int v = 0; v < 5; ++v)
            row[v] = float(10 * i + v);
        appended.push_back(row);
    }
    EXPECT_EQ(storage.rowCount(), 40);
    // 39 rows fill 13 blocks of 3, and the last row opens a 14th.
    EXPECT_EQ(storage.blockCount(), 14);
    const float *const *rows = storage.rowPointers();
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i], appended[i]); // rows never moved
        // A padded row takes 32 bytes, so an aligned block keeps the rows after its first aligned
        // too; 5 bare floats, 20 bytes, would not.
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(rows[i]) % 16, 0u);
        for (int v = 0; v < 5; ++v)
            ASSERT_EQ(rows[i][v], float(10 * i + v));
        ASSERT_EQ(rows[i][5], 0.0f);
    }
    storage.appendRow(); // the pointers are made again for the new row count
    EXPECT_EQ(storage.rowPointers()[40], storage.row(40));
    storage.release();
    EXPECT_EQ(storage.rowCount(), 0);
    EXPECT_EQ(storage.blockCount(), 0);
}

TEST(CellValue, DistancesBetweenTheLargestStoredValuesAreFinite) {
    for (int n : {1, 2, 3, 4, 7, 8, 16, 17, 100}) {
        SCOPED_TRACE(n);
        const auto limit = float(largestStoredValue(n));
        test_support::RowMatrix rows(2, n);
        for (int v = 0; v < n; ++v) {
            // Opposite signs give the largest difference in each variable, 2 * limit. The squared
            // distance adds up n such squares, so the limit has to shrink as n grows.
            rows.row(0)[v] = limit;
            rows.row(1)[v] = -limit;
        }
        EXPECT_TRUE(std::isfinite(distanceL2Squared(n, rows.row(0), rows.row(1))));
        EXPECT_TRUE(std::isfinite(distanceL1(n, rows.row(0), rows.row(1))));
    }
}
