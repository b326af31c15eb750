// SPDX-License-Identifier: LicenseRef-Koralith
// The simple tabu search and its moves: pool exchanges, swaps, tabu marks, repair, pool emptying.
#include "assignment/core/greedy.h"
#include "assignment/core/simple_search.h"
#include "assignment/core/solver.h"
#include "tests/assignment/problem_builder.h"
#include "tests/support/recording_run_control.h"

#include <gtest/gtest.h>

using namespace assignment;
using assignment::testing::ProblemData;
using test_support::RecordingRunControl;

namespace {

// The search tests start their clock at 81, one past the default list size of 80; a test that
// passes another size picks its clock to match.
SolverSettings withAds(int nAds, int tabuListSize = 80) {
    SolverSettings settings;
    settings.nAds = nAds;
    settings.tabuListSize = tabuListSize;
    return settings;
}

void give(SolverState &state, int c, int p) { state.current.give(c, p); }

/// Checks the invariants every move keeps, against the problem's own arrays.
void expectConsistent(const SolverState &state, const ProblemData &data) {
    // Holders are recounted from the customers' lists, so the units left are checked against a
    // figure the state did not keep itself. A failed ASSERT leaves this helper only; the calling
    // test goes on.
    std::vector<int> holders(data.quantities.size(), 0);
    for (int c = 0; c < state.nCustomers; ++c) {
        for (int j = 0; j < state.current.count(c); ++j) {
            const int p = state.current.product(c, j);
            ASSERT_TRUE(state.holds(c, p));
            // A product listed twice has two positions but indexOf can answer with just one, so
            // one of the two entries fails here.
            ASSERT_EQ(state.current.indexOf(c, p), j) << "product twice";
            ++holders[std::size_t(p)];
        }
    }
    for (std::size_t p = 0; p < holders.size(); ++p) {
        EXPECT_LE(holders[p], data.quantities[p]);
        EXPECT_EQ(state.current.remaining(int(p)), data.quantities[p] - holders[p]);
    }
}

// Copies the list in its stored order, because the tests compare the order of the open products as
// well as their set.
std::vector<int> openList(const SolverState &state) {
    std::vector<int> open;
    const ProductList &list = state.current.openProducts();
    for (int i = 0; i < list.size(); ++i)
        open.push_back(list[i]);
    return open;
}

/// 10000 customers holding product 0 (revenue 1); `better` of them would gain 0.00002 with
/// product 1 from the pool, far below the relative gain that asks for another pass.
int passesWithImprovableCustomers(int better) {
    // Both products have a unit for every customer, so capacity never blocks a move and the number
    // of moves in the first pass is exactly `better`. Three moves add 0.00006 to a total of 10000,
    // so only the count of moves can ask for another pass.
    const int C = 10000;
    std::vector<std::vector<double>> revenues(C, std::vector<double>{1.0, 0.5});
    for (int c = 0; c < better; ++c)
        revenues[std::size_t(c)][1] = 1.00002;
    ProblemData data(revenues, {C, C});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(1), run);
    state.allocateSearchMemory();
    for (int c = 0; c < C; ++c)
        give(state, c, 0);
    int clock = 81;
    double er = state.evaluate().expectedRevenue;
    tabuSwapSearch(state, clock, er, kAnyResidence, 1);
    // The search updates er by the gain of each move; evaluating afresh shows that the running
    // total has not drifted from the lists.
    EXPECT_NEAR(er, state.evaluate().expectedRevenue, 1e-6);
    return state.visitOrdersDrawn(); // one visit order per pass
}

} // namespace

TEST(TabuSwapSearch, StopsWhenMovesDoNotExceedTheShareOfCustomers) {
    // trunc(10000 × 0.0002) = 2: two moves end the search, three ask for another pass.
    EXPECT_EQ(passesWithImprovableCustomers(2), 1);
    // The second pass finds no customer left to improve, and 0 moves are within the limit of 2, so
    // the search ends there.
    EXPECT_EQ(passesWithImprovableCustomers(3), 2);
}

// Both products are used up, so the pool offers nothing and only a swap can help. It lifts the
// expected revenue from 1 + 2 = 3 to 5 + 4 = 9.
TEST(TabuSwapSearch, SwapsWithTheCustomerWhoPrefersTheWeakerProduct) {
    // No capacity left: customer 0 gets product 1 from customer 1, who takes product 0.
    ProblemData data({{1, 5}, {4, 2}}, {1, 1});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(1), run);
    state.allocateSearchMemory();
    give(state, 0, 0);
    give(state, 1, 1);
    int clock = 81;
    double er = state.evaluate().expectedRevenue;
    tabuSwapSearch(state, clock, er, kAnyResidence, 1);
    EXPECT_TRUE(state.holds(0, 1));
    EXPECT_TRUE(state.holds(1, 0));
    EXPECT_NEAR(er, 9.0, 1e-5);
    EXPECT_NEAR(state.evaluate().expectedRevenue, 9.0, 1e-5);
    // Each side is barred from taking back what it gave.
    EXPECT_FALSE(state.tabuFree(0, 0, clock));
    // The clock was passed by reference, so these checks use its value after the search: the marks
    // must outlast the steps the search itself took.
    EXPECT_FALSE(state.tabuFree(1, 1, clock));
    expectConsistent(state, data);
}

// The same start as the swap above, where a better solution is one move away, but with a run
// control that stops at once. Holdings, clock and er must come back untouched, hence the exact
// comparison with 3.0.
TEST(TabuSwapSearch, ReturnsAtOnceWhenTheRunStops) {
    ProblemData data({{1, 5}, {4, 2}}, {1, 1});
    RecordingRunControl run(0);
    SolverState state(data.problem, withAds(1), run);
    state.allocateSearchMemory();
    give(state, 0, 0);
    give(state, 1, 1);
    int clock = 81;
    double er = 3.0;
    tabuSwapSearch(state, clock, er, kAnyResidence, 1);
    EXPECT_TRUE(state.holds(0, 0));
    EXPECT_EQ(clock, 81);
    EXPECT_EQ(er, 3.0);
}

TEST(PoolExchange, TakesAnOpenProductOnlyWhenStrictlyBetter) {
    ProblemData data({{2, 2, 3}}, {1, 1, 1});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(1), run);
    state.allocateSearchMemory();
    give(state, 0, 0);
    double er = 2.0;
    int clock = 81;
    poolExchangePass(state, clock, er, 1); // builds the open list {2, 1}
    EXPECT_TRUE(state.holds(0, 2));
    EXPECT_NEAR(er, 3.0, 1e-6);

    // Equal revenue is no reason to move.
    ProblemData equal({{2, 2}}, {1, 1});
    SolverState equalState(equal.problem, withAds(1), run);
    equalState.allocateSearchMemory();
    give(equalState, 0, 0);
    // The first pass left er at 3, so it is set back to the revenue of the product this second
    // customer holds.
    er = 2.0;
    poolExchangePass(equalState, clock, er, 1);
    EXPECT_TRUE(equalState.holds(0, 0));
    EXPECT_EQ(er, 2.0);
}

// Product 2 has the highest revenue and a single unit. Taking it removes it from {3, 2, 1} while
// the others keep their order, and the returned product 0 goes to the back, giving {3, 1, 0}.
// Later scans follow this order, so it is part of the expected result.
TEST(PoolExchange, ReopenedProductJoinsTheEndOfTheOpenList) {
    ProblemData data({{1, 2, 5, 3}}, {1, 1, 1, 1});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(1), run);
    state.allocateSearchMemory();
    give(state, 0, 0);
    state.current.rebuildOpenProducts();
    ASSERT_EQ(openList(state), (std::vector<int>{3, 2, 1}));
    double er = 1.0;
    ASSERT_EQ(poolExchange(state, 0, 0, er, 81, 1), 1);
    EXPECT_TRUE(state.holds(0, 2));
    EXPECT_EQ(openList(state), (std::vector<int>{3, 1, 0}));
    expectConsistent(state, data);
}

// A mark stores the last clock at which the product is still barred. With t = 10 and tenure 5 it
// is 15: at clock 15 the customer must settle for product 1 (revenue 2), and at clock 16 product 2
// (revenue 5) may be taken again.
TEST(PoolExchange, TabuMarkHoldsThroughTheTenureAndExpiresAfterIt) {
    const int tenure = 5;
    ProblemData data({{1, 2, 5}}, {1, 1, 1});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(1, tenure), run);
    state.allocateSearchMemory();
    give(state, 0, 2);
    const int t = 10;
    // Pretend product 2 was given up at clock t; the customer now holds 0.
    state.memory.tabuUntil[state.pair(0, 2)] = t + tenure;
    // Puts product 2 back in the pool and gives the customer product 0 without going through the
    // search, so the mark written above is the one that counts for product 2.
    state.current.exchangeWithPool(0, 0, 0, Reopen::Now);
    state.current.rebuildOpenProducts();
    ASSERT_EQ(openList(state), (std::vector<int>{2, 1}));
    double er = 1.0;
    // At clock t + tenure the best open product (2) is still barred; 1 is taken instead.
    ASSERT_EQ(poolExchange(state, 0, 0, er, t + tenure, 1), 1);
    EXPECT_TRUE(state.holds(0, 1));
    // One step later 2 is free again.
    ASSERT_EQ(poolExchange(state, 0, 1, er, t + tenure + 1, 1), 1);
    EXPECT_TRUE(state.holds(0, 2));
    expectConsistent(state, data);
}

// Filling and trimming are separate switches. A customer who cannot reach X keeps what it has,
// takes what is available when fill is set, or loses everything when trim is set; a customer above
// X is cut down to X only by trim.
TEST(RepairCustomers, FillsPartlyOnlyWhenAskedAndTrimsOnlyWhenAsked) {
    // X = 3. Customer 0 holds {0} and has one candidate left (product 4), two short of X;
    // customer 1 holds four products, one above X. Customer 0 is visited first.
    ProblemData data({{6, 4, 3, 2, 1}, {5, 4, 3, 2, 1}}, {2, 1, 1, 1, 1});
    RecordingRunControl run;
    struct Case {
        const char *name;
        bool fill, trim;
        int changed, count0, count1;
    };
    // The columns after the name are fill, trim, customers changed, and the product counts of
    // customers 0 and 1. With trim, customer 0 drops from 1 product to 0 and customer 1 from 4 to
    // 3, so two customers change.
    const Case cases[] = {
        {"neither", false, false, 0, 1, 4},
        {"fill gives the one candidate", true, false, 1, 2, 4},
        {"trim empties and cuts", false, true, 2, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SolverState state(data.problem, withAds(3), run);
        state.allocateSearchMemory();
        give(state, 0, 0);
        for (int p : {0, 1, 2, 3})
            give(state, 1, p);
        // Customer 0 holds one product and customer 1 four. The repair adjusts this running count
        // by reference, and it must match the state's own total afterwards.
        long long assignments = 5;
        double er = state.evaluate().expectedRevenue;
        EXPECT_EQ(repairCustomers(state, er, kAnyResidence, c.fill, c.trim, assignments),
                  c.changed);
        EXPECT_EQ(state.current.count(0), c.count0);
        EXPECT_EQ(state.current.count(1), c.count1);
        EXPECT_EQ(assignments, state.current.totalAssignments());
        EXPECT_NEAR(er, state.evaluate().expectedRevenue, 1e-5);
        expectConsistent(state, data);
        if (c.trim) {
            // Customer 1 earns 5, 4, 3 and 2 from products 0 to 3, so product 3 is the one to
            // drop.
            EXPECT_FALSE(state.holds(1, 3)) << "the weakest product goes";
        }
    }
}

// The target is min(3 + 1, 2 × 2) = 4 but only 3 assignments are possible here, so a loop that
// waited for the target would never return. Ending at all is the main point of the test.
TEST(EmptyProductPool, EndsWhenTheOpenCapacityCanOnlyGoToItsHolders) {
    // Customer 1 lacks one product, and the only open one is a product it already holds.
    ProblemData data({{3, 2}, {3, 2}}, {3, 1});
    // With the huge tenure a tabu mark cannot be expected to run out during the test, so the end
    // must not depend on waiting for one.
    for (int tenure : {80, 999999999}) {
        SCOPED_TRACE(tenure);
        RecordingRunControl run;
        SolverState state(data.problem, withAds(2, tenure), run);
        state.allocateSearchMemory();
        give(state, 0, 0);
        give(state, 0, 1);
        give(state, 1, 0);
        long long assignments = 3;
        // Reading the tenure from the state keeps the starting clock one past it for both values.
        int clock = state.tabuTenure + 1;
        emptyProductPool(state, clock, assignments);
        EXPECT_EQ(assignments, 3);
        expectConsistent(state, data);
    }
}

// Capacity is 2 + 201 + 200 + 200 = 603, exactly three products for each of 201 customers, and 602
// are assigned. Customer 0 would need product 2 or 3, whose units are all held by full customers.
// Trading products 0 and 1 only releases what customer 0 already has, so the pass must give up
// with 602.
TEST(EmptyProductPool, EndsWhenExchangesCannotCompleteAnyCustomer) {
    // Customer 0 holds {0, 1} and lacks a third product; the one open unit (product 0) can only
    // be passed around among the full customers {2, 3, 1}, who keep trading products 0 and 1.
    const int full = 200;
    std::vector<std::vector<double>> revenues(full + 1, std::vector<double>{1.0, 1.5, 5.0, 6.0});
    ProblemData data(revenues, {2, full + 1, full, full});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(3, 20), run);
    state.allocateSearchMemory();
    give(state, 0, 0);
    give(state, 0, 1);
    for (int c = 1; c <= full; ++c) {
        for (int p : {3, 2, 1})
            give(state, c, p);
    }
    long long assignments = state.current.totalAssignments();
    int clock = 21;
    emptyProductPool(state, clock, assignments);
    EXPECT_EQ(assignments, 3 * full + 2);
    expectConsistent(state, data);
}

// Here the pool can be emptied: two units of product 1 and one of product 2 remain, and each of
// the three customers lacks one product. The target is 6, so zero violations means two products
// for everyone.
TEST(EmptyProductPool, PlacesTheRemainingCapacity) {
    ProblemData data({{3, 2, 1}, {3, 2, 1}, {3, 2, 1}}, {3, 2, 1});
    RecordingRunControl run;
    SolverState state(data.problem, withAds(2), run);
    state.allocateSearchMemory();
    give(state, 0, 0);
    give(state, 1, 0);
    give(state, 2, 0);
    long long assignments = 3;
    int clock = 81;
    emptyProductPool(state, clock, assignments);
    EXPECT_EQ(assignments, state.targetAssignments);
    EXPECT_EQ(state.evaluate().violations, 0);
    expectConsistent(state, data);
}

TEST(SimpleSearch, LogsItsRoundsAndEndsWithTheFreeUpLine) {
    ProblemData data(assignment::testing::randomRevenues(40, 5, 7), {30, 10, 25, 8, 20});
    RecordingRunControl run;
    solveAssignment(data.problem, withAds(2), run);
    const auto info = run.textsAt(3);
    // Five lines are the least the checks below can index. With a single round, info[3] and the
    // last line but one are the same line.
    ASSERT_GE(info.size(), 5u);
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix and
    // leaves the figures after it open.
    EXPECT_EQ(info[1].rfind("Initial solution: ER=", 0), 0u);
    EXPECT_EQ(info[2], "Starting simple tabu-search algo. based on swap");
    EXPECT_EQ(info[3].rfind("  Tabu-swap round 1: ER=", 0), 0u);
    EXPECT_EQ(info.back(), "Free-up Tabu temporary working memory space");
    const std::string &last = info[info.size() - 2];
    EXPECT_EQ(last.rfind("  Tabu-swap round ", 0), 0u) << last;
}

// Stopped from the start, the solver may return fewer assignments than the target, so only the
// upper limits are checked: two products per customer and 20 holders per product. The closing log
// line must appear on this path too.
TEST(SimpleSearch, StoppedRunStillReturnsAValidSolution) {
    ProblemData data(assignment::testing::randomRevenues(50, 4, 9), {20, 20, 20, 20});
    RecordingRunControl run(0);
    const Solution best = solveAssignment(data.problem, withAds(2), run).solution;
    ASSERT_EQ(best.customerCount(), 50);
    std::vector<int> holders(4, 0);
    for (int c = 0; c < 50; ++c) {
        EXPECT_LE(best.count(c), 2);
        for (int j = 0; j < best.count(c); ++j)
            ++holders[std::size_t(best.product(c, j))];
    }
    for (int p = 0; p < 4; ++p)
        EXPECT_LE(holders[std::size_t(p)], 20);
    EXPECT_EQ(run.textsAt(3).back(), "Free-up Tabu temporary working memory space");
}
