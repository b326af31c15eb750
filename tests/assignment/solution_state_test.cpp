// SPDX-License-Identifier: LicenseRef-Koralith
// The current solution's moves: holder flags, units left and the open list stay in step.
#include "assignment/core/solution_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace assignment;

namespace {

// Keeps the stored order, since where a product reopens is part of what the tests expect.
std::vector<int> openList(const SolutionState &state) {
    std::vector<int> open;
    for (int i = 0; i < state.openProducts().size(); ++i)
        open.push_back(state.openProducts()[i]);
    return open;
}

std::vector<int> listOf(const SolutionState &state, int c) {
    return std::vector<int>(state.products(c), state.products(c) + state.count(c));
}

/// The flags and the units left against the lists; every listed product open, each once.
void expectConsistent(const SolutionState &state, const std::vector<int> &quantities) {
    const int P = int(quantities.size());
    std::vector<int> holders(quantities.size(), 0);
    for (int c = 0; c < state.solution().customerCount(); ++c) {
        for (int p = 0; p < P; ++p) {
            const bool listed = state.indexOf(c, p) >= 0;
            // Every customer and product pair is compared, so a flag left set after a product was
            // given up is caught as well as one that was never set.
            EXPECT_EQ(state.holds(c, p), listed) << "customer " << c << " product " << p;
            holders[std::size_t(p)] += listed ? 1 : 0;
        }
    }
    for (int p = 0; p < P; ++p)
        EXPECT_EQ(state.remaining(p), quantities[std::size_t(p)] - holders[std::size_t(p)]) << p;
    // Listed products must have units left and appear once. The reverse is not demanded: a product
    // returned with Reopen::AtRebuild has a unit left but is rightly absent until the rebuild.
    std::vector<int> seen(quantities.size(), 0);
    for (int p : openList(state)) {
        EXPECT_GT(state.remaining(p), 0) << p;
        EXPECT_EQ(++seen[std::size_t(p)], 1) << p;
    }
}

} // namespace

TEST(SolutionState, MovesKeepFlagsQuantitiesAndOpenListInStep) {
    const std::vector<int> quantities{1, 1, 1, 3};
    SolutionState state;
    state.reset(3, 4, 2, quantities.data());
    // A reset lists the products from the highest index down; the orders expected below all start
    // from this one.
    EXPECT_EQ(openList(state), (std::vector<int>{3, 2, 1, 0}));

    struct Step {
        const char *name;
        std::function<void()> move;
        std::vector<int> open;
    };
    // Each step works on the state the previous ones left, so their order matters. For example,
    // clearing customer 0, who holds 0 then 2, turns {3} into {3, 0, 2}. The shift moves product 3
    // from customer 0 to customer 1, and the swap then trades it for customer 2's product 1, which
    // explains the final lists.
    const Step steps[] = {
        {"the last unit closes a product", [&] { state.give(0, 0); }, {3, 2, 1}},
        {"another closes", [&] { state.give(0, 2); }, {3, 1}},
        {"and another", [&] { state.give(1, 1); }, {3}},
        {"returned units reopen at the end, in list order",
         [&] { state.clearCustomer(0); },
         {3, 0, 2}},
        {"a unit left stays listed", [&] { state.give(2, 0); }, {3, 2}},
        {"the product taken closes before the returned one reopens",
         [&] { state.exchangeWithPool(1, 0, 2, Reopen::Now); },
         {3, 1}},
        {"a deferred product stays off the list",
         [&] { state.exchangeWithPool(2, 0, 1, Reopen::AtRebuild); },
         {3}},
        {"until the rebuild", [&] { state.rebuildOpenProducts(); }, {3, 0}},
        {"units left above 0 keep the list", [&] { state.give(0, 3); }, {3, 0}},
        {"a shift moves no unit", [&] { state.shift(0, 0, 1); }, {3, 0}},
        {"nor does a swap", [&] { state.swapEntries(1, 1, 2, 0); }, {3, 0}},
        {"a taken entry reopens its product", [&] { state.takeAt(1, 0); }, {3, 0, 2}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.move();
        EXPECT_EQ(openList(state), step.open);
        expectConsistent(state, quantities);
    }
    EXPECT_EQ(state.remaining(0), 1);
    EXPECT_EQ(listOf(state, 0), std::vector<int>{});
    EXPECT_EQ(listOf(state, 1), std::vector<int>{1});
    EXPECT_EQ(listOf(state, 2), std::vector<int>{3});
}

// At the save customer 0 holds {1, 0} and one unit each of products 0 and 2 is left. The moves
// after it use up every unit, so the restore has to bring back the flags, the quantities and the
// open products, not just the lists.
TEST(SolutionState, RestoreBringsBackTheSolutionWithItsFlagsAndOpenList) {
    const std::vector<int> quantities{2, 1, 1};
    SolutionState state;
    state.reset(2, 3, 2, quantities.data());
    state.give(0, 1);
    state.give(0, 0);
    SolutionSnapshot saved;
    state.save(saved);

    // The deferred reopening leaves product 1 off the open list although it has a unit, so the
    // restore starts from a list that was out of step for a while.
    state.exchangeWithPool(0, 0, 2, Reopen::AtRebuild);
    state.give(1, 0);
    state.give(1, 1);
    state.restore(saved);

    EXPECT_EQ(listOf(state, 0), (std::vector<int>{1, 0}));
    EXPECT_EQ(listOf(state, 1), std::vector<int>{});
    expectConsistent(state, quantities);
    // The open list comes back from the highest index down, as after a rebuild.
    EXPECT_EQ(openList(state), (std::vector<int>{2, 0}));
}
