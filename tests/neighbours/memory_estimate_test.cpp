// SPDX-License-Identifier: LicenseRef-Koralith
// The memory a neighbour search is refused on, against what it allocates; and whose fatal stop a
// failed block of the search is.
#include "neighbours/core/neighbour_lists.h"
#include "neighbours/core/neighbour_query.h"
#include "plugin/support/random.h"
#include "tests/neighbours/point_sets.h"
#include "tests/support/counted_allocations.h"
#include "tests/support/recording_run_control.h"

#include <gtest/gtest.h>

#include <functional>

using namespace neighbours;
using neighbours_test::uniformRows;
using test_support::CountedAllocations;
using test_support::RecordingRunControl;
using test_support::RowMatrix;

// The estimate sums the blocks the search holds at its peak: the index and either the build's
// scratch or every thread's query with the lists. Its one slack is the index's highest rows
// (n × M / 16 bytes), counted during the build though made after the scratch is freed: against
// the build's 56 bytes a row, under 1 % for M below 9. So it must cover the peak, and lie within
// 1 % above it, whichever phase the peak is in.
TEST(NeighbourSearchBytes, CoverWhatTheSearchAllocatesWithinOnePercent) {
    const struct {
        const char *name;
        int definition;
        int variables;
        int n;
        int axes;
        int k;
        int threads;
    } cases[] = {
        {"lists at the peak", 0, 3, 20000, 1, 10, 1},
        {"several axes and threads", 1, 8, 20000, 4, 10, 4},
        {"the Earth's unit vectors", 4, 2, 20000, 2, 5, 3},
        {"the build at the peak", 0, 3, 30001, 8, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RowMatrix rows = c.definition == 4 ? uniformRows(c.n, 2, 5, -89, 89)
                                                 : uniformRows(c.n, c.variables, 5);
        const Distance distance = Distance::ofDefinition(c.definition);
        seedRandom(1);
        RecordingRunControl run;
        const CountedAllocations counted;
        {
            const NeighbourIndex index(c.variables, c.n, rows.rows(), c.axes, 300, distance, 0.9,
                                       nullptr, c.threads);
            NeighbourListSettings settings;
            settings.k = c.k;
            settings.threadCount = c.threads;
            NeighbourLists lists;
            computeNeighbourLists(index, settings, run, lists);
            freeNeighbourLists(lists);
        }
        EXPECT_EQ(counted.heldBytes(), 0u); // every block of the search released
        const double peak = double(counted.peakBytes());
        const double estimate = neighbourSearchBytes(c.n, c.axes, c.k, c.threads,
                                                     distance.kind() == DistanceKind::EarthKm);
        EXPECT_GE(estimate, peak);
        EXPECT_LE(estimate, 1.01 * peak);
    }
}

// The kernel's blocks stop with the kernel's message, the rows an operator stores with its own.
TEST(KernelAllocationDeathTest, FailedBlocksStopWithTheirOwnersMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RowMatrix rows = uniformRows(3000, 2, 3, -89, 89);
    const struct {
        const char *name;
        std::function<void()> allocate;
        const char *stop;
    } cases[] = {
        {"an operator's stored rows",
         [] {
             const CountedAllocations refusing(0);
             RowStorage storage(3, 100);
             storage.appendRow();
         },
         "ERROR: Memory Allocation Error"},
        {"the index",
         [&] {
             const CountedAllocations refusing(0);
             NeighbourIndex index(2, 3000, rows.rows(), 1, 300, Distance::l2Squared(), 0.9);
         },
         "Dataset Reduction: Memory Allocation Error"},
        // The Earth index's unit vectors: the first block of 32 bytes a row or more.
        {"the index's unit vectors",
         [&] {
             const CountedAllocations refusing(32 * 3000);
             NeighbourIndex index(2, 3000, rows.rows(), 1, 300, Distance::earthKm(), 0.9);
         },
         "Dataset Reduction: Memory Allocation Error"},
        {"a query",
         [&] {
             const NeighbourIndex index(2, 3000, rows.rows(), 1, 300, Distance::l1(), 0.9);
             const CountedAllocations refusing(0);
             NeighbourQuery query(index);
         },
         "Dataset Reduction: Memory Allocation Error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.allocate(), testing::ExitedWithCode(kFatalExitCode), c.stop);
    }
}
