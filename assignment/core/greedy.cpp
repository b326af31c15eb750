// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/greedy.h"

#include "plugin/support/run_control.h"

#include <algorithm>
#include <string>

namespace assignment {

Evaluation buildGreedySolution(SolverState &state) {
    const int C = state.nCustomers;
    const int P = state.nProducts;
    const int X = state.nAds;
    const std::size_t rowLength = std::size_t(C) + 1;

    // firstOpen[p]: where p's first customer with room is searched from; secondOpen[p]: where the
    // second one is. Customers never lose products here, so a customer found full stays full and
    // both positions only move forward: skipping full customers costs O(C) per product in all.
    CheckedArray<int> firstOpen(std::size_t(P), 0);
    CheckedArray<int> secondOpen(std::size_t(P), 0);
    // Products given so far; entry C is the dummy customer, which always has room.
    CheckedArray<int> count(rowLength, 0);
    ProductList active;
    active.reserve(P);
    for (int p = 0; p < P; ++p)
        if (state.current.remaining(p) > 0)
            active.append(p);

    while (!active.empty()) {
        float best = -1.0f;
        int chosen = -1;
        int chosenPosition = 0;
        for (int i = active.size() - 1; i >= 0; --i) {
            const int p = active[i];
            const int *ranking = state.ranking(p);
            int j = firstOpen[std::size_t(p)];
            while (j < C && count[std::size_t(ranking[j])] >= X)
                ++j;
            firstOpen[std::size_t(p)] = j;
            if (j >= C)
                continue;
            const int c1 = ranking[j];
            int j2 = std::max(secondOpen[std::size_t(p)], j + 1);
            while (count[std::size_t(ranking[j2])] >= X)
                ++j2;
            secondOpen[std::size_t(p)] = j2;
            // A second customer that is the last real one of the ranking makes p no candidate in
            // this pass; the dummy customer (position C) does not.
            if (j2 + 1 == C)
                continue;
            const int c2 = ranking[j2];
            const float regret = state.revenueOf(c1, p) - state.revenueOf(c2, p);
            if (regret > best) {
                best = regret;
                chosen = i;
                chosenPosition = j;
            }
        }
        if (chosen < 0)
            break;

        const int p = active[chosen];
        const int c = state.ranking(p)[chosenPosition];
        firstOpen[std::size_t(p)] = chosenPosition + 1;
        state.current.give(c, p);
        ++count[std::size_t(c)];
        if (state.current.remaining(p) == 0)
            active.remove(p);
    }

    for (int c = C - 1; c >= 0; --c)
        state.resortCustomer(c);
    state.restartVisitOrders();

    const Evaluation result = state.evaluate();
    state.run.log(kLogInformation, "Initial solution: ER=" + logNumber(result.expectedRevenue)
                                       + "   nViolations=" + std::to_string(result.violations)
                                       + "  nAds=" + std::to_string(result.assignments));
    return result;
}

} // namespace assignment
