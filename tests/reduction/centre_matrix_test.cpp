// SPDX-License-Identifier: LicenseRef-Koralith
// The centre matrix: its block is asked for at its full 64-bit size.
#include "reduction/core/centre_matrix.h"
#include "tests/support/counted_allocations.h"

#include <gtest/gtest.h>

using reduction::CentreMatrix;

TEST(CentreMatrixDeathTest, AsksForMatricesBeyondFourGibibytes) {
    // 2^20 centres of 1100 variables take 4613734400 bytes. The matrix must ask the allocation
    // owner for all of them (refused here, so that no test allocates gigabytes) instead of
    // refusing itself what a 32-bit size cannot hold.
    EXPECT_EXIT(
        {
            const test_support::CountedAllocations refusing(std::size_t(1) << 32);
            CentreMatrix centres(1 << 20, 1100);
        },
        testing::ExitedWithCode(kFatalExitCode),
        "refused a block of 4613734400 bytes\nERROR: Memory Allocation Error: Aborting...");
}
