// SPDX-License-Identifier: LicenseRef-Koralith
// The parallel order statistic and sort against the standard library's, on every thread count.
#include "assignment/core/parallel_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

using namespace assignment;

// largestAt gets the count of values above zero and ranks k from 1 among those, returning the k-th
// largest and the one after it. Zeros and negatives must not shift the rank, so the reference list
// holds positive values alone.
TEST(ParallelSelection, LargestAtMatchesTheSortedValues) {
    std::mt19937 random(3);
    // Small and large arrays (one thread below 32768 values), with ties, zeros, negatives and
    // values of very different magnitudes.
    for (std::size_t n : {std::size_t(7), std::size_t(1000), std::size_t(100000)}) {
        std::vector<double> values(n);
        for (double &v : values) {
            // On average one value in ten is 0, one is -1.5 and one is a tied 2.25; the rest are
            // scaled by a power of two from 2^0 down to 2^-39.
            const unsigned r = random() % 10;
            v = r == 0   ? 0.0
                : r == 1 ? -1.5
                : r == 2 ? 2.25
                         : std::ldexp(double(random()), -int(random() % 40));
        }
        std::vector<double> positive;
        for (double v : values)
            if (v > 0.0)
                positive.push_back(v);
        std::sort(positive.begin(), positive.end(), std::greater<double>());
        // k stops at size - 1 because the second result is compared with positive[k], which must
        // still exist.
        for (std::size_t k : {std::size_t(1), positive.size() / 3 + 1, positive.size() - 1})
            for (int threads : {1, 3, 8}) {
                const auto both = largestAt(values.data(), n, positive.size(), k, threads);
                EXPECT_EQ(both.first, positive[k - 1])
                    << "n " << n << " k " << k << " threads " << threads;
                EXPECT_EQ(both.second, positive[k])
                    << "n " << n << " k " << k << " threads " << threads;
            }
    }
}

// 70001 pairs share 500 first values, about 140 pairs each, so the tie rule (smaller second value
// first) decides many places. Pairs equal in both parts are interchangeable, which leaves one
// correct result for every thread count.
TEST(ParallelSelection, SortByDecreasingValueIsTheOneThreadOrder) {
    std::mt19937 random(5);
    for (std::size_t n : {std::size_t(10), std::size_t(70001)}) {
        std::vector<std::pair<double, int>> pairs(n);
        for (std::size_t i = 0; i < n; ++i)
            pairs[i] = {double(random() % 500), int(random() % 100000)};
        std::vector<std::pair<double, int>> expected = pairs;
        std::sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        });
        for (int threads : {1, 2, 5, 8}) {
            std::vector<std::pair<double, int>> sorted = pairs;
            sortByDecreasingValue(sorted.data(), n, threads);
            EXPECT_EQ(sorted, expected) << "n " << n << " threads " << threads;
        }
    }
}
