// SPDX-License-Identifier: LicenseRef-Koralith
// The projection index: determinism, its invariants, the Euclidean projections and deactivation.
#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/stable_rank.h"
#include "plugin/contract/sorting/sorting.h"
#include "plugin/support/random.h"
#include "tests/neighbours/point_sets.h"
#include "tests/support/recording_run_control.h"
#include "tests/support/test_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace neighbours;
using neighbours_test::uniformRows;
using test_support::RowMatrix;

namespace {

void expectConsistent(const NeighbourIndex &index) {
    for (int a = 0; a < index.axisCount(); ++a) {
        SCOPED_TRACE(a);
        const int *ordered = index.orderedRows(a);
        const int *rank = index.ranks(a);
        const float *values = index.projections(a);
        int active = 0;
        for (int r = 0; r < index.rowCount(); ++r) {
            if (rank[r] < 0)
                continue;
            ++active;
            ASSERT_LT(rank[r], index.activeCount());
            ASSERT_EQ(ordered[rank[r]], r);
        }
        ASSERT_EQ(active, index.activeCount());
        for (int p = 1; p < index.activeCount(); ++p)
            ASSERT_LE(values[p - 1], values[p]);
    }
}

std::vector<float> axisValues(const NeighbourIndex &index, int axis) {
    const float *v = index.projections(axis);
    return std::vector<float>(v, v + index.activeCount());
}

} // namespace

// The same seed gives the same index, whatever the number of threads that build it: fewer, as
// many and more threads than axes (sorts in one batch or several), on rows and on the sphere.
TEST(NeighbourIndex, SameSeedSameIndex) {
    for (const Distance f : {Distance::l1(), Distance::earthKm()}) {
        const RowMatrix rows
            = f == Distance::earthKm() ? uniformRows(3000, 2, 1, -89, 89) : uniformRows(3000, 5, 1);
        const int variables = rows.variableCount();
        std::vector<std::vector<int>> first;
        std::vector<std::vector<float>> firstValues;
        for (int threads : {1, 1, 2, 7, 16}) {
            SCOPED_TRACE(threads);
            seedRandom(42);
            NeighbourIndex index(variables, 3000, rows.rows(), 7, 30000, f, 0.9, nullptr, threads);
            expectConsistent(index);
            for (int a = 0; a < 7; ++a) {
                std::vector<int> ordered(index.orderedRows(a), index.orderedRows(a) + 3000);
                if (first.size() < 7) {
                    first.push_back(ordered);
                    firstValues.push_back(axisValues(index, a));
                } else {
                    EXPECT_EQ(ordered, first[a]);
                    EXPECT_EQ(axisValues(index, a), firstValues[a]);
                }
            }
        }
    }
}

TEST(NeighbourIndex, ProjectionGapsNeverExceedEuclideanDistance) {
    // What lets a query stop: on every axis, two rows are no further apart than in space.
    const RowMatrix rows = uniformRows(2000, 3, 2, -50, 50);
    seedRandom(1);
    NeighbourIndex index(3, 2000, rows.rows(), 4, 30000, Distance::l2Squared(), 0.9);
    for (int a = 0; a < 4; ++a) {
        const float *values = index.projections(a);
        const int *rank = index.ranks(a);
        for (int i = 0; i < 2000; i += 7) {
            for (int j = 1; j < 2000; j += 13) {
                const double gap = std::fabs(double(values[rank[i]]) - values[rank[j]]);
                const double e = std::sqrt(distanceL2Squared(3, rows.row(i), rows.row(j)));
                ASSERT_LE(gap, e * (1 + 1e-5) + 1e-3) << a << ' ' << i << ' ' << j;
            }
        }
    }
}

TEST(NeighbourIndex, CandidateLimitAndAxisCount) {
    const RowMatrix rows = uniformRows(100, 2, 3);
    struct Case {
        int m, maxNeighbour, expectedAxes, expectedLimit;
    };
    for (const Case &c : {Case{1, 30000, 1, 100}, Case{1, 50, 1, 50}, Case{30, 10, 30, 60},
                          Case{0, 20, 1, 20}, Case{-3, 1, 1, 2}}) {
        NeighbourIndex index(2, 100, rows.rows(), c.m, c.maxNeighbour, Distance::l1(), 0.9);
        EXPECT_EQ(index.axisCount(), c.expectedAxes);
        EXPECT_EQ(index.candidateLimit(), c.expectedLimit);
    }
}

TEST(NeighbourIndex, CoincidingPivotsGiveZeroAxes) {
    RowMatrix rows(50, 2);
    for (int i = 0; i < 50; ++i) {
        rows.row(i)[0] = 3;
        rows.row(i)[1] = -4;
    }
    NeighbourIndex index(2, 50, rows.rows(), 3, 30000, Distance::l2Squared(), 0.9);
    expectConsistent(index);
    for (int a = 0; a < 3; ++a)
        for (float v : axisValues(index, a))
            EXPECT_EQ(v, 0.0f);
}

TEST(NeighbourIndex, DeactivateRemovesRowFromEveryAxis) {
    const RowMatrix rows = uniformRows(600, 2, 4);
    NeighbourIndex index(2, 600, rows.rows(), 3, 30000, Distance::l2Squared(), 0.9);
    for (int row : {0, 599, 300, 17, 300}) // the repeated row is already gone: no effect
        index.deactivate(row);
    EXPECT_EQ(index.activeCount(), 596);
    EXPECT_FALSE(index.isActive(300));
    EXPECT_TRUE(index.isActive(1));
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(index.ranks(a)[17], -1);
    expectConsistent(index);
}

TEST(NeighbourIndex, StopDuringTheBuildKeepsTheAxesBuiltSoFar) {
    // A large m must not outlast a stop; what is left is a sound index of fewer axes, the same
    // as the first axes of the whole build.
    const RowMatrix rows = uniformRows(500, 3, 5);
    seedRandom(7);
    const NeighbourIndex whole(3, 500, rows.rows(), 6, 30000, Distance::l2Squared(), 0.9);
    for (long long polls : {0LL, 2LL}) {
        SCOPED_TRACE(polls);
        for (int threads : {1, 2}) { // with 2, axes wait for their sorts when the stop comes
            test_support::RecordingRunControl run(polls);
            seedRandom(7);
            const NeighbourIndex stopped(3, 500, rows.rows(), 6, 30000, Distance::l2Squared(), 0.9,
                                         &run, threads);
            EXPECT_EQ(stopped.axisCount(), int(polls) + 1);
            expectConsistent(stopped);
            for (int a = 0; a < stopped.axisCount(); ++a)
                EXPECT_EQ(axisValues(stopped, a), axisValues(whole, a));
        }
    }
}

// The pivots are the rows at the 95 % point of stable sorts: selection must pick the same row
// among equal keys, and NaN keys count as after everything, on one thread or several.
TEST(StableRank, PicksTheRowTheStableSortPutsThere) {
    const double nan = std::nan("");
    test_support::TestRandom random(3);
    std::vector<double> ties(500);
    for (double &k : ties)
        k = double(random.integer(0, 6));
    std::vector<double> withNaN(300);
    for (double &k : withNaN)
        k = random.uniform() < 0.2 ? nan : double(random.integer(0, 3)) * 0.5;
    std::vector<double> distinct(200);
    for (double &k : distinct)
        k = random.uniform();
    // Enough keys for several threads, of both signs and with ties in long runs of equal bits.
    std::vector<double> many(300000);
    for (double &k : many)
        k = random.uniform() < 0.5 ? double(random.integer(-3, 3)) : random.uniform(-1e6, 1e6);
    std::vector<double> manyWithSpecials = many;
    for (int i = 0; i < 300000; i += 1000)
        manyWithSpecials[i] = i % 3000 == 0 ? nan : (i % 2000 == 0 ? -0.0 : 0.0);
    const struct {
        const char *name;
        std::vector<double> keys;
    } cases[] = {
        {"many ties", ties},
        {"NaN among ties", withNaN},
        {"distinct", distinct},
        {"all equal", std::vector<double>(50, 2.5)},
        {"signed zeros", {0.0, -0.0, 0.0, -0.0, 1.0}},
        {"one key", {7.0}},
        {"many keys", many},
        {"many keys with zeros of both signs and NaN", manyWithSpecials},
    };
    for (const auto &c : cases) {
        const int n = static_cast<int>(c.keys.size());
        std::vector<double> sorted = c.keys;
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i)
            order[i] = i;
        sortDoubleInt(sorted.data(), order.data(), 0, n);
        for (int position : {0, n / 2, int(0.95 * n), n - 1}) {
            for (int threads : {1, 5}) {
                SCOPED_TRACE(std::string(c.name) + ", place " + std::to_string(position) + ", "
                             + std::to_string(threads) + " threads");
                EXPECT_EQ(indexAtStableRank(c.keys.data(), n, position, threads), order[position]);
            }
        }
    }
}
