// SPDX-License-Identifier: LicenseRef-Koralith
// The allocation owner: aligned blocks, what the counting hook sees, and the fatal stop of each
// owner's memory.
#include "plugin/support/allocation.h"
#include "plugin/support/checked_vector.h"
#include "tests/support/counted_allocations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

using test_support::CountedAllocations;

namespace {

// EXPECT_EXIT searches the error output for these texts as regular expressions, so a match on part
// of the output is enough and each dot stands for any character.
constexpr const char *kOperatorStop = "ERROR: Memory Allocation Error: Aborting...";
constexpr const char *kKernelStop
    = "Dataset Reduction: Memory Allocation Error: population size or "
      "number of variables\nAborting...";

} // namespace

TEST(Allocation, BlocksStartOnTheirBoundary) {
    const std::size_t hugePage = std::size_t(2) << 20;
    // Even a request for 0 bytes must give a block. Pages::Huge changes the boundary only from a
    // full huge page of 2 MiB on: 1000 bytes stay at 16, and one byte past the page still starts
    // on a 2 MiB boundary.
    const struct {
        std::size_t size;
        Pages pages;
        std::size_t boundary;
    } cases[] = {{0, Pages::Small, 16},
                 {1, Pages::Small, 16},
                 {17, Pages::Small, 16},
                 {1000, Pages::Huge, 16},
                 {hugePage, Pages::Huge, hugePage},
                 {hugePage + 1, Pages::Huge, hugePage}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        void *block = alignedAlloc(c.size, c.pages);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % c.boundary, 0u);
        alignedFree(block);
    }
}

TEST(Allocation, CheckOfValidPointerReturns) {
    int value = 0;
    // Coming back from both calls is the whole check, since a failed one ends the process.
    checkAllocation(&value);
    checkKernelAllocation(&value);
}

TEST(Allocation, HookHoldsEveryBlockUntilItIsReleased) {
    // Made before the first block, so that the hook sees each allocation of the test.
    CountedAllocations counted;
    void *block = allocateOrStop(100);
    EXPECT_EQ(counted.heldBytes(), 100u);
    // A moved block counts once, at its new size.
    block = reallocateOrStop(block, 300);
    EXPECT_EQ(counted.heldBytes(), 300u);
    {
        // The 50 doubles take 400 bytes, which makes 700 with the block. They go back at the
        // closing brace, and the peak below must still report the 700.
        CheckedVector<double> values(50);
        EXPECT_EQ(counted.heldBytes(), 300u + 50 * sizeof(double));
    }
    alignedFree(block);
    EXPECT_EQ(counted.heldBytes(), 0u);
    EXPECT_EQ(counted.peakBytes(), 300u + 50 * sizeof(double));
}

TEST(AllocationDeathTest, NullPointerEndsProcessWithCode99) {
    EXPECT_EXIT(checkAllocation(nullptr), testing::ExitedWithCode(99), kOperatorStop);
    EXPECT_EXIT(checkKernelAllocation(nullptr), testing::ExitedWithCode(99), kKernelStop);
}

// The final check asks for 2^61 doubles of 8 bytes. That is 2^64 bytes, which wraps to 0 in 64
// bits, so the count has to be tested before it is multiplied.
TEST(AllocationDeathTest, MemoryNotThereIsTheStopOfItsOwner) {
    const struct {
        const char *name;
        std::function<void()> allocate;
        const char *stop;
    } cases[] = {
        {"operator's block", [] { allocateOrStop(64); }, kOperatorStop},
        {"kernel's block", [] { allocateOrStop(64, MemoryOwner::Kernel, Pages::Huge); },
         kKernelStop},
        {"kernel's block grown",
         [] { reallocateOrStop(allocateOrStop(8), 64, MemoryOwner::Kernel); }, kKernelStop},
        {"standard vector", [] { CheckedVector<int> values(16); }, kOperatorStop},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The refusing hook is made inside the statement, which runs in the child process, so this
        // process keeps its memory. Each case ends in a request for 64 bytes, which must fail; the
        // 8 bytes of the grown block must still be granted, or the stop would be the operator's.
        EXPECT_EXIT(
            {
                const CountedAllocations refusing(64);
                c.allocate();
            },
            testing::ExitedWithCode(kFatalExitCode), c.stop);
    }
    // A count whose bytes overflow 64 bits never reaches the system.
    EXPECT_EXIT(allocateArrayOrStop<double>(std::size_t(1) << 61, MemoryOwner::Kernel),
                testing::ExitedWithCode(kFatalExitCode), kKernelStop);
}
