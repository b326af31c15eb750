// SPDX-License-Identifier: LicenseRef-Koralith
// The shared solver state: stored revenues, the page store, evaluation, re-sort, visit orders and
// the start value of rho.
#include "assignment/core/revenue_store.h"
#include "assignment/core/solver_state.h"
#include "plugin/support/random.h"
#include "tests/assignment/problem_builder.h"
#include "tests/support/recording_run_control.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace assignment;
using assignment::testing::ProblemData;
using test_support::RecordingRunControl;

namespace {

void give(SolverState &state, int c, int p) { state.current.give(c, p); }

std::vector<int> listOf(const SolutionState &solution, int c) {
    return std::vector<int>(solution.products(c), solution.products(c) + solution.count(c));
}

} // namespace

TEST(StoredRevenue, AddsTheOffsetToTheFloatProbabilityTimesMargin) {
    EXPECT_EQ(storedRevenue(0.25, 8.0), 2.00001f);
    // The probability is rounded to float before the product is formed in double.
    EXPECT_EQ(storedRevenue(0.3, 1000.0), float(double(0.3f) * 1000.0 + 0.00001));
    // 0.3f is about 0.300000012, so the sum is about 300.0000219; floats near 300 are about
    // 0.0000305 apart, and it rounds up to the next one. Forming the product from the double 0.3
    // gives 300.00001, which rounds down to 300. The two orders of rounding therefore store
    // different values.
    EXPECT_NE(storedRevenue(0.3, 1000.0), float(0.3 * 1000.0 + 0.00001));
}

TEST(RevenueStore, KeepsValuesAcrossPagesAndCopiesThemInOrder) {
    RevenueStore store;
    const std::size_t n = RevenueStore::kPageSize * 2 + 5;
    // Values arrive in groups of seven, so a group can straddle a page boundary unless the page
    // size is a multiple of 7. The last group may pass n, which is why the expected size is n
    // rounded up to a multiple of 7.
    for (std::size_t i = 0; i < n; i += 7) {
        store.grow(7);
        for (std::size_t j = i; j < i + 7; ++j)
            store.set(j, float(j % 1000));
    }
    ASSERT_EQ(store.size(), (n + 6) / 7 * 7);
    EXPECT_EQ(store.at(RevenueStore::kPageSize), float(RevenueStore::kPageSize % 1000));
    // Taken before the copy, because takeContiguous leaves the store empty.
    const std::size_t size = store.size();
    CheckedArray<float> matrix = store.takeContiguous(3);
    ASSERT_EQ(matrix.size(), size + 3);
    for (std::size_t i = 0; i < size; ++i)
        ASSERT_EQ(matrix[i], float(i % 1000)) << i;
    // The three extra entries asked for lie behind the stored values and are expected to be zero.
    EXPECT_EQ(matrix[size], 0.0f);
    EXPECT_EQ(matrix[size + 2], 0.0f);
    EXPECT_EQ(store.size(), 0u);
}

TEST(Evaluate, CountsCustomersNeitherEmptyNorFullAndRemovesTheOffset) {
    ProblemData data({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}}, {4, 4, 4});
    SolverSettings settings;
    settings.nAds = 2;
    RecordingRunControl run;
    SolverState state(data.problem, settings, run);

    give(state, 0, 0);
    give(state, 0, 1); // full
    give(state, 2, 2); // one product short
    Evaluation e = state.evaluate();
    EXPECT_EQ(e.assignments, 3);
    EXPECT_EQ(e.violations, 1);
    // Three stored revenues carry an offset of 0.00001 each, 0.00003 together, which is more than
    // the tolerance; leaving the offset in would fail.
    EXPECT_NEAR(e.expectedRevenue, 1 + 2 + 9, 1e-5);

    // Fewer assignments than the target are not a violation by themselves.
    state.current.clearCustomer(2);
    e = state.evaluate();
    EXPECT_EQ(e.violations, 0);
    EXPECT_LT(e.assignments, state.targetAssignments);

    // X + 1 products are one violation.
    give(state, 1, 0);
    give(state, 1, 1);
    give(state, 1, 2);
    // Customer 0 is still full and customer 1 has three products where X is 2. The count is of
    // customers with a wrong number of products.
    EXPECT_EQ(state.evaluate().violations, 1);
}

// Three customers with two places each give a space of 6. A capacity of 20 leaves the target at 6,
// while a capacity of 3 brings it down to 3.
TEST(SolverState, TargetIsTheSmallerOfCapacityAndSpace) {
    ProblemData loose({{1, 1}, {1, 1}, {1, 1}}, {10, 10});
    ProblemData tight({{1, 1}, {1, 1}, {1, 1}}, {1, 2});
    SolverSettings settings;
    settings.nAds = 2;
    RecordingRunControl run;
    EXPECT_EQ(SolverState(loose.problem, settings, run).targetAssignments, 6);
    EXPECT_EQ(SolverState(tight.problem, settings, run).targetAssignments, 3);
}

TEST(SolverState, RanksCustomersByDecreasingRevenueWithTheDummyLast) {
    ProblemData data({{1, 5}, {3, 5}, {2, 4}, {3, 6}}, {1, 1});
    RecordingRunControl run;
    SolverState state(data.problem, SolverSettings(), run);
    const int *ranking0 = state.ranking(0);
    const int *ranking1 = state.ranking(1);
    // Equal revenues keep index order.
    EXPECT_EQ(std::vector<int>(ranking0, ranking0 + 5), (std::vector<int>{1, 3, 2, 0, 4}));
    EXPECT_EQ(std::vector<int>(ranking1, ranking1 + 5), (std::vector<int>{3, 0, 1, 2, 4}));
}

TEST(SolverState, ResortPutsTheWeakestProductLast) {
    ProblemData data({{1, 7, 3, 7}}, {1, 1, 1, 1});
    SolverSettings settings;
    settings.nAds = 4;
    RecordingRunControl run;
    SolverState state(data.problem, settings, run);
    for (int p : {0, 3, 2, 1})
        give(state, 0, p);
    state.resortCustomer(0);
    // Products 3 and 1 both earn 7 and keep the order they had in the list, so 3 stays ahead of 1.
    // Sorting ties by index would give {1, 3, 2, 0}.
    EXPECT_EQ(listOf(state.current, 0), (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(state.current.last(0), 0);
}

// With two products the cycle has six places: two orders by decreasing revenue, two by increasing
// revenue and two random ones.
TEST(VisitOrder, CyclesThroughProductOrdersThenRandomOrders) {
    // Product 0 ranks customers 2, 0, 1; product 1 ranks them 1, 2, 0.
    ProblemData data({{5, 1}, {1, 9}, {8, 4}}, {1, 1});
    RecordingRunControl run;
    SolverState state(data.problem, SolverSettings(), run);
    auto visits = [&](int mode) {
        const int *order = state.visitOrder(mode);
        // The order is walked from its last entry to its first, so it is read backwards here to
        // show the customers as they are visited.
        return std::vector<int>{order[2], order[1], order[0]};
    };
    EXPECT_EQ(visits(-1), (std::vector<int>{2, 0, 1})); // decreasing revenue of product 0
    EXPECT_EQ(visits(-1), (std::vector<int>{1, 2, 0})); // decreasing revenue of product 1
    EXPECT_EQ(visits(-1), (std::vector<int>{1, 0, 2})); // increasing revenue of product 0
    EXPECT_EQ(visits(-1), (std::vector<int>{0, 2, 1})); // increasing revenue of product 1

    // The fifth and sixth orders are random: keys drawn for customers C-1 down to 0.
    seedRandom(42);
    const float key2 = float(genrandInt32());
    const float key1 = float(genrandInt32());
    const float key0 = float(genrandInt32());
    std::vector<std::pair<float, int>> expected{{key0, 0}, {key1, 1}, {key2, 2}};
    // Keys are sorted in increasing order, and since orders are walked from the end, the customer
    // with the largest key comes first. The sort is stable because two keys can become equal when
    // rounded to float.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // The generator is shared, so it is seeded again to make visitOrder draw the same keys as the
    // expected values above.
    seedRandom(42);
    EXPECT_EQ(visits(-1),
              (std::vector<int>{expected[2].second, expected[1].second, expected[0].second}));
    visits(-1);
    EXPECT_EQ(state.visitOrdersDrawn(), 6);
    // The cycle repeats.
    EXPECT_EQ(visits(-1), (std::vector<int>{2, 0, 1}));

    // Diversification is always random, and still advances the cycle.
    seedRandom(42);
    EXPECT_EQ(visits(1),
              (std::vector<int>{expected[2].second, expected[1].second, expected[0].second}));
    // The diversification call took the place of the second order in the cycle, so the next one is
    // the third: increasing revenue of product 0.
    EXPECT_EQ(visits(-1), (std::vector<int>{1, 0, 2}));
}

TEST(RhoStart, PicksThePercentileOfTheAssignedRevenues) {
    ProblemData data({{4, 0}, {1, 0}, {3, 0}, {2, 0}, {0, 9}}, {5, 5});
    SolverSettings settings;
    settings.nAds = 1;
    RecordingRunControl run;
    SolverState state(data.problem, settings, run);
    state.allocateSearchMemory();
    for (int c = 0; c < 4; ++c)
        give(state, c, 0);
    // The assigned revenues sorted are 1, 2, 3, 4, and index trunc(4 × 0.5) = 2 picks 3. The
    // offset stays in the result. Customer 4 holds nothing, so its revenue of 9 does not count.
    EXPECT_EQ(state.rhoStart(kAnyResidence), 3.00001f);

    // Pairs at or above the residence limit do not count.
    state.memory.residenceCount[state.pair(2, 0)] = 7;
    EXPECT_EQ(state.rhoStart(7), 2.00001f); // 1, 2, 4 remain: index trunc(3 × 0.5) = 1
}

TEST(RhoStart, EdgesOfTheFraction) {
    ProblemData data({{4, 0}, {1, 0}, {3, 0}, {2, 0}, {0, 9}}, {5, 5});
    RecordingRunControl run;
    // With four values the index is trunc(4 × fraction): 0.24 gives 0, 0.25 gives 1 and 0.99 gives
    // 3. A fraction of 1 gives 4, one past the end, and must be held at the last value.
    for (const auto &[fraction, expected] :
         std::vector<std::pair<double, float>>{{0.0, 1.00001f},
                                               {1.0, 4.00001f},
                                               {0.99, 4.00001f},
                                               {0.24, 1.00001f},
                                               {0.25, 2.00001f}}) {
        SCOPED_TRACE(fraction);
        SolverSettings settings;
        settings.nAds = 1;
        settings.rhoStartPercentile = fraction;
        SolverState state(data.problem, settings, run);
        state.allocateSearchMemory();
        for (int c = 0; c < 4; ++c)
            give(state, c, 0);
        EXPECT_EQ(state.rhoStart(kAnyResidence), expected);
    }
}

TEST(RhoStart, WithoutQualifyingPairsIsTheLargestRevenue) {
    ProblemData data({{4, 0}, {1, 9.5}}, {5, 5});
    SolverSettings settings;
    settings.nAds = 1;
    RecordingRunControl run;
    SolverState state(data.problem, settings, run);
    state.allocateSearchMemory();
    EXPECT_EQ(state.rhoStart(kAnyResidence), storedRevenue(9.5, 1.0));

    ProblemData negative({{-4, -2}}, {5, 5});
    SolverState negativeState(negative.problem, settings, run);
    negativeState.allocateSearchMemory();
    // All revenues are negative, so the largest is -2. The zeros of the dummy row must not win,
    // nor may the search for the maximum start from 0.
    EXPECT_EQ(negativeState.rhoStart(kAnyResidence), storedRevenue(-2, 1.0));
}
