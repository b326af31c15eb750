// SPDX-License-Identifier: LicenseRef-Koralith
// The greedy regret start and the solver's opening log lines.
#include "assignment/core/greedy.h"
#include "assignment/core/solver.h"
#include "tests/assignment/problem_builder.h"
#include "tests/support/recording_run_control.h"

#include <gtest/gtest.h>

using namespace assignment;
using assignment::testing::ProblemData;
using test_support::RecordingRunControl;

namespace {

// Only nAds is set, so every other setting keeps its default. The seed=5 expected in the log test
// below is therefore the default seed.
SolverSettings withAds(int nAds) {
    SolverSettings settings;
    settings.nAds = nAds;
    return settings;
}

// Customers are scanned in ascending order, so the result is sorted and can be compared directly
// with a literal list. It asks holds() rather than the remaining capacity, which lets the tests
// check one against the other.
std::vector<int> holders(const SolverState &state, int p) {
    std::vector<int> result;
    for (int c = 0; c < state.nCustomers; ++c)
        if (state.holds(c, p))
            result.push_back(c);
    return result;
}

} // namespace

// The fourth customer is there so that customer 1 is not last in the ranking when the second unit
// is placed. The next test has the same three leading revenues without it, and there the unit
// stays unassigned.
TEST(Greedy, GivesTheProductWhereTheRegretIsLargest) {
    // Regret 1 (5 - 4) takes the first unit, regret 3 (4 - 1) the second.
    ProblemData data({{5}, {4}, {1}, {0.5}}, {2});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(1), run);
    buildGreedySolution(state);
    EXPECT_EQ(holders(state, 0), (std::vector<int>{0, 1}));
    EXPECT_EQ(state.current.remaining(0), 0);
}

TEST(Greedy, SecondCustomerLastInTheRankingMakesNoCandidate) {
    // After the first unit the open customers are 4 and 1, and 1 is the last of the ranking.
    ProblemData data({{5}, {4}, {1}}, {2});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(1), run);
    const Evaluation e = buildGreedySolution(state);
    EXPECT_EQ(holders(state, 0), (std::vector<int>{0}));
    // The unit stays in stock although two customers are still empty.
    EXPECT_EQ(state.current.remaining(0), 1);
    EXPECT_EQ(e.assignments, 1);
}

// Customer 0 is full after taking product 1, so product 0 falls to customer 1, with regret 2 - 0 =
// 2. The two rows of zeros keep customer 1 from being last in the ranking.
TEST(Greedy, EqualRegretsGoToTheHigherProductIndex) {
    // Both products have regret 3 at customer 0, who can take only one of them.
    ProblemData data({{5, 5}, {2, 2}, {0, 0}, {0, 0}}, {1, 1});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(1), run);
    buildGreedySolution(state);
    EXPECT_EQ(holders(state, 1), (std::vector<int>{0}));
    EXPECT_EQ(holders(state, 0), (std::vector<int>{1}));
}

TEST(Greedy, NeverExceedsXOrCapacityAndLeavesListsSorted) {
    const auto revenues = assignment::testing::randomRevenues(60, 6, 11);
    // The capacities add up to 87 against 60 × 3 = 180 places, so stock runs short and both limits
    // are exercised.
    ProblemData data(revenues, {9, 30, 2, 14, 7, 25});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(3), run);
    const Evaluation e = buildGreedySolution(state);
    long long assigned = 0;
    for (int c = 0; c < state.nCustomers; ++c) {
        ASSERT_LE(state.current.count(c), 3);
        for (int j = 1; j < state.current.count(c); ++j)
            ASSERT_GE(state.revenueOf(c, state.current.product(c, j - 1)),
                      state.revenueOf(c, state.current.product(c, j)));
        assigned += state.current.count(c);
    }
    for (int p = 0; p < 6; ++p) {
        ASSERT_GE(state.current.remaining(p), 0);
        // Units held and units left must add up to the original quantity, which catches a holding
        // changed without its capacity counter.
        EXPECT_EQ(int(holders(state, p).size()) + state.current.remaining(p),
                  data.quantities[std::size_t(p)]);
    }
    EXPECT_EQ(e.assignments, assigned);
    EXPECT_EQ(state.visitOrdersDrawn(), 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back().second.rfind("Initial solution: ER=", 0), 0u);
}

// The warning depends on sum of quantities + products < customers × nAds. Five customers with 3
// ads need 15 places: 10 + 5 just reaches that, 10 + 2 = 12 does not.
TEST(Solver, LogsTheSeedAndWarnsOnlyWhenCapacityPlusProductsFallsShortOfSpace) {
    struct Case {
        const char *name;
        std::vector<int> quantities;
        bool warns;
    };
    const Case cases[] = {
        {"sum 10 + 5 products = 15 space", {2, 2, 2, 2, 2}, false},
        {"sum 10 + 2 products < 15 space", {5, 5}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProblemData data(assignment::testing::randomRevenues(5, int(c.quantities.size()), 3),
                         c.quantities);
        RecordingRunControl run;
        solveAssignment(data.problem, withAds(3), run);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.front(),
                  std::make_pair(3, std::string("Computing Initial solution (seed=5)")));
        const auto warnings = run.textsAt(2);
        if (c.warns) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], "Assignment WARNING: There will be some customers without any "
                                   "products: Total Number of products=10, Total Number of "
                                   "\"space\"=15");
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
}
