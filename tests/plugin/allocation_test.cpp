// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/support/allocation.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(Allocation, AlignedBlocksAreSixteenByteAligned) {
    for (unsigned size : {1u, 3u, 16u, 17u, 1000u}) {
        void *block = alignedAlloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << size;
        alignedFree(block);
    }
}

TEST(Allocation, CheckOfValidPointerReturns) {
    int value = 0;
    checkAllocation(&value);
    checkKernelAllocation(&value);
}

TEST(AllocationDeathTest, NullPointerEndsProcessWithCode99) {
    EXPECT_EXIT(checkAllocation(nullptr), testing::ExitedWithCode(99),
                "ERROR: Memory Allocation Error: Aborting...");
    EXPECT_EXIT(checkKernelAllocation(nullptr), testing::ExitedWithCode(99),
                "Dataset Reduction: Memory Allocation Error: population size or number of "
                "variables\nAborting...");
}
