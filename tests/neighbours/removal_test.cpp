// SPDX-License-Identifier: LicenseRef-Koralith
// Rows removed in place: the sets of active positions, and queries that step over removed rows
// against queries on axes from which the same rows were taken out and against a linear scan.
#include "neighbours/core/active_positions.h"
#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/neighbour_query.h"
#include "neighbours/core/scan_runs.h"
#include "plugin/support/random.h"
#include "tests/neighbours/point_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <vector>

using namespace neighbours;
using neighbours_test::uniformRows;
using test_support::RowMatrix;
using test_support::TestRandom;

TEST(ActivePositions, StepsOverRemovedPositionsLikeAnOrderedSet) {
    for (int n : {1, 63, 64, 65, 5000}) {
        SCOPED_TRACE(n);
        std::vector<std::uint64_t> words(ActivePositions::wordsFor(n));
        ActivePositions positions(n, words.data());
        std::set<int> reference;
        for (int i = 0; i < n; ++i)
            reference.insert(i);
        TestRandom random(n);
        for (int step = 0; step < n; ++step) {
            const int probe = random.integer(-1, n);
            const auto next = reference.lower_bound(probe);
            ASSERT_EQ(positions.nextFrom(probe), next == reference.end() ? -1 : *next);
            auto upper = reference.upper_bound(probe);
            ASSERT_EQ(positions.previousFrom(probe),
                      upper == reference.begin() ? -1 : *std::prev(upper));
            const int removed = random.integer(0, n - 1);
            positions.erase(removed);
            reference.erase(removed);
            ASSERT_EQ(positions.contains(removed), false);
        }
    }
}

// A run walked by steps and by words of 64 positions at once meets the positions of a walk by
// steps only, in order, and ends where it does: up and down, on a compacted axis and with removed
// positions, with runs that end inside a word. A word taken returns the positions passed over.
TEST(ScanRuns, PassingOverWordsKeepsTheRunsPositions) {
    using detail::kRun;
    const int n = 4 * kRun + 77;
    TestRandom random(3);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<std::uint64_t> words(ActivePositions::wordsFor(n));
        ActivePositions active(n, words.data());
        const double removedShare = trial % 3 == 0 ? 0.0 : random.uniform();
        for (int p = 0; p < n; ++p)
            if (random.uniform() < removedShare)
                active.erase(p);
        const int first = active.nextFrom(random.integer(0, n - 1));
        if (first < 0)
            continue;
        // The run's positions by steps, and what follows it; then the same run with words passed
        // over at random, each skip going to the first of those positions in another word.
        auto check = [&](auto makeRun) {
            auto stepping = makeRun();
            std::vector<int> all;
            for (; stepping.more(); stepping.advance())
                all.push_back(stepping.position());
            auto skipping = makeRun();
            std::size_t i = 0;
            while (skipping.more()) {
                ASSERT_LT(i, all.size());
                ASSERT_EQ(skipping.position(), all[i]);
                if (random.uniform() < 0.3) {
                    const int word = all[i] >> 6;
                    std::uint64_t members = 0;
                    while (i < all.size() && all[i] >> 6 == word)
                        members |= std::uint64_t(1) << (all[i++] & 63);
                    ASSERT_EQ(skipping.takeWord(), members);
                } else {
                    ++i;
                    skipping.advance();
                }
            }
            EXPECT_EQ(i, all.size());
            EXPECT_EQ(skipping.after(), stepping.after());
        };
        if (removedShare == 0.0) {
            check([&] { return detail::ConsecutiveRun<1>(first, n); });
            check([&] { return detail::ConsecutiveRun<-1>(first, n); });
        }
        check([&] { return detail::ActiveRun<1>(active, first); });
        check([&] { return detail::ActiveRun<-1>(active, first); });
    }
}

// An index that keeps removed rows in place answers every query as one whose axes lost the same
// rows, for every distance, for one axis and several, with short and long scans, with and without
// the higher-index option and rows excluded from the results, whether few or many removals wait
// to be taken in.
TEST(NeighbourIndex, RemovalInPlaceAnswersLikeCompactedAxes) {
    struct IndexConfig {
        int axes;
        int maxNeighbour;
        double optimisticStop;
    };
    const IndexConfig configs[] = {{1, 300, 0.9}, {2, 300, 0.9}, {5, 300, 0.9}, {3, 3000, 1.0}};
    for (const IndexConfig &config : configs) {
        for (int definition = 0; definition <= 4; ++definition) {
            SCOPED_TRACE("axes " + std::to_string(config.axes) + " limit "
                         + std::to_string(config.maxNeighbour) + " distance "
                         + std::to_string(definition));
            const int n = 2500;
            const RowMatrix rows = uniformRows(n, 3, 17 + definition, 0, 40);
            // The index that keeps removed rows in place takes them in on 4 threads.
            auto build = [&](int threads) {
                seedRandom(5);
                return NeighbourIndex(3, n, rows.rows(), config.axes, config.maxNeighbour,
                                      Distance::ofDefinition(definition), config.optimisticStop,
                                      nullptr, threads);
            };
            NeighbourIndex compacted = build(1);
            NeighbourIndex inPlace = build(4);
            inPlace.keepRemovedRowsInPlace();
            NeighbourQuery reference(compacted);
            NeighbourQuery fast(inPlace);
            for (int x = 5; x < n; x += 97) {
                reference.exclude(x);
                fast.exclude(x);
            }

            std::vector<int> removal(n);
            std::iota(removal.begin(), removal.end(), 0);
            TestRandom random(config.axes * 10 + definition);
            for (int i = n - 1; i > 0; --i)
                std::swap(removal[i], removal[random.integer(0, i)]);

            int expected[16], found[16];
            double expectedDistances[16], foundDistances[16];
            for (int step = 0; step < n - 1; ++step) {
                // A long stretch without queries: the removals pile up past what waits at once.
                if (step % 3 == 0 && (step < 600 || step > 1400)) {
                    int r = random.integer(0, n - 1);
                    while (!inPlace.isActive(r))
                        r = (r + 1) % n;
                    const int k = random.integer(1, 15);
                    const double minimum = random.uniform() < 0.5 ? -1.0 : 2.0 * random.uniform();
                    const bool higher = random.uniform() < 0.75;
                    const int want = findNeighbours(reference, r, k, expected, expectedDistances,
                                                    minimum, higher);
                    const int got
                        = findNeighbours(fast, r, k, found, foundDistances, minimum, higher);
                    ASSERT_EQ(got, want) << "step " << step << " row " << r;
                    for (int j = 0; j < want; ++j) {
                        ASSERT_EQ(found[j], expected[j]) << "step " << step << " slot " << j;
                        ASSERT_EQ(foundDistances[j], expectedDistances[j]);
                    }
                }
                compacted.deactivate(removal[step]);
                inPlace.deactivate(removal[step]);
                ASSERT_EQ(inPlace.activeCount(), compacted.activeCount());
                ASSERT_FALSE(inPlace.isActive(removal[step]));
            }
            inPlace.deactivate(removal[0]); // already out: no effect
            EXPECT_EQ(inPlace.activeCount(), 1);
        }
    }
}

// A query for higher rows only passes over words of lower rows and tests the rest a word at a
// time; it must meet the rows that a query finding every lower row excluded meets, in the same
// order: the same answers, the same rows weighed, the same end at the candidate limit. With one
// axis and several, compacted and with removed rows in place, with ties and a limit that binds.
TEST(NeighbourIndex, HigherRowsOnlyMeetsTheRowsOfAQueryWithLowerRowsExcluded) {
    const int n = 3000;
    RowMatrix rows = uniformRows(n, 3, 41, 0, 10);
    for (int r = 0; r < 300; ++r) // duplicates: distances 0 and ties
        for (int v = 0; v < 3; ++v)
            rows.row(n - 1 - r)[v] = rows.row(r)[v];
    for (int axes : {1, 3, 10}) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(testing::Message() << axes << " axes, in place " << inPlace);
            seedRandom(9);
            NeighbourIndex index(3, n, rows.rows(), axes, 60, Distance::l2Squared(), 0.9);
            if (inPlace)
                index.keepRemovedRowsInPlace();
            TestRandom random(axes);
            for (int r = 0; r < n; ++r)
                if (random.uniform() < 0.3)
                    index.deactivate(r);
            NeighbourQuery higher(index);
            NeighbourQuery excluding(index);
            int expected[12], found[12];
            double expectedDistances[12], foundDistances[12];
            for (int r = 0; r < n; ++r) {
                excluding.exclude(r);
                if (!index.isActive(r) || r % 3 != 0)
                    continue;
                const int k = 1 + r % 12;
                const double minimum = r % 2 ? -1.0 : 0.5;
                const int want
                    = findNeighbours(excluding, r, k, expected, expectedDistances, minimum, false);
                const int got = findNeighbours(higher, r, k, found, foundDistances, minimum, true);
                ASSERT_EQ(got, want) << "row " << r;
                for (int j = 0; j < want; ++j) {
                    ASSERT_EQ(found[j], expected[j]) << "row " << r << " slot " << j;
                    ASSERT_EQ(foundDistances[j], expectedDistances[j]);
                }
                ASSERT_EQ(higher.reachedCandidateLimit(), excluding.reachedCandidateLimit());
                ASSERT_EQ(higher.distanceEvaluations(), excluding.distanceEvaluations());
            }
        }
    }
}

TEST(NeighbourIndex, RemovalInPlaceFindsTheExactNeighboursOfEveryDistance) {
    // As the N-by-N regrouping queries: the nearest higher active rows, removed rows kept in
    // place. With the limit at n and optimisticStop 1 that is the linear scan's answer for every
    // distance; eight variables, where a mixture is far below the Euclidean distance.
    const int n = 1200;
    for (int definition = 0; definition <= 4; ++definition) {
        for (int axes : {1, 4}) {
            SCOPED_TRACE("distance " + std::to_string(definition) + " axes "
                         + std::to_string(axes));
            const int nVariables = definition == 4 ? 2 : 8;
            const RowMatrix rows
                = definition == 4 ? uniformRows(n, 2, 31, -89, 89) : uniformRows(n, nVariables, 31);
            const Distance f = Distance::ofDefinition(definition);
            seedRandom(2);
            NeighbourIndex index(nVariables, n, rows.rows(), axes, n, f, 1.0);
            index.keepRemovedRowsInPlace();
            NeighbourQuery query(index);
            TestRandom random(definition);
            constexpr int k = 6;
            for (int step = 0; step < 600; ++step) {
                const int r = random.integer(0, n - 1);
                if (step % 2 == 1) {
                    index.deactivate(r);
                    continue;
                }
                if (!index.isActive(r))
                    continue;
                // The k nearest active rows above r; ties at the last distance may be any of them.
                std::vector<double> expected;
                for (int x = r + 1; x < n; ++x)
                    if (index.isActive(x))
                        expected.push_back(f(nVariables, rows.row(x), rows.row(r)));
                std::sort(expected.begin(), expected.end());
                expected.resize(std::min<std::size_t>(expected.size(), k));
                int found[k];
                double distances[k];
                const int count = findNeighbours(query, r, k, found, distances, -1, true);
                ASSERT_EQ(std::vector<double>(distances, distances + count), expected)
                    << "step " << step << " row " << r;
                for (int j = 0; j < count; ++j) {
                    ASSERT_GT(found[j], r);
                    ASSERT_TRUE(index.isActive(found[j]));
                    ASSERT_EQ(f(nVariables, rows.row(found[j]), rows.row(r)), distances[j]);
                }
            }
        }
    }
}
