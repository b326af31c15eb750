// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/feasible_solution.h"
#include "plugin/support/checked_vector.h"

#include <algorithm>

namespace assignment {

namespace {

/// Fills best with up to `wanted` products of customer c that `take` accepts, by decreasing
/// revenue (the higher index first among equal ones); returns how many it found.
template <typename Accept>
int bestProducts(const SolverState &state, int c, int wanted, Accept take,
                 CheckedVector<int> &best) {
    best.clear();
    // Scanning down from the highest index with strict comparisons puts the higher index first
    // among equal revenues. With wanted = 2 and revenues 5, 7, 5 for products 0, 1, 2, best goes
    // from [2] to [1, 2], and product 0 is skipped because 5 does not beat 5.
    for (int q = state.nProducts - 1; q >= 0; --q) {
        if (!take(q))
            continue;
        const float r = state.revenueOf(c, q);
        if (int(best.size()) == wanted && !(r > state.revenueOf(c, best.back())))
            continue;
        if (int(best.size()) == wanted)
            best.pop_back();
        auto at = best.end();
        while (at != best.begin() && r > state.revenueOf(c, *(at - 1)))
            --at;
        best.insert(at, q);
    }
    return int(best.size());
}

} // namespace

// Customers holding neither 0 nor X products are settled first, which only frees capacity; the
// freed units then go to empty customers in whole sets of X.
Evaluation makeFeasible(const SolverState &state, Solution &solution) {
    const int C = state.nCustomers;
    const int X = state.nAds;
    CheckedVector<int> remaining(state.maxQuantities, state.maxQuantities + state.nProducts);
    for (int c = 0; c < C; ++c)
        for (int j = 0; j < solution.count(c); ++j)
            --remaining[std::size_t(solution.product(c, j))];

    CheckedVector<int> kept;
    bool changed = false;
    for (int c = 0; c < C; ++c) {
        const int n = solution.count(c);
        if (n == 0 || n == X)
            continue;
        changed = true;
        kept.clear();
        // With X = 3, a customer with 5 products keeps its best 3, while one with 2 leaves kept
        // empty and loses both.
        if (n > X) {
            const int *list = solution.products(c);
            bestProducts(
                state, c, X, [&](int q) { return std::find(list, list + n, q) != list + n; }, kept);
        }
        // All n units go back before the kept ones are taken again; this reads the customer's
        // list, so it must precede clearCustomer.
        for (int j = 0; j < n; ++j)
            ++remaining[std::size_t(solution.product(c, j))];
        solution.clearCustomer(c);
        for (int q : kept) {
            solution.append(c, q);
            --remaining[std::size_t(q)];
        }
    }
    // A solution that needed no repair returns as it came, even if open capacity could serve an
    // empty customer.
    if (!changed)
        return state.evaluate(solution);

    // The freed capacity goes to whole customers, the most valuable ones first.
    CheckedVector<int> empty;
    CheckedVector<double> value(static_cast<std::size_t>(C), 0.0);
    CheckedVector<int> best;
    for (int c = 0; c < C; ++c) {
        if (solution.count(c) != 0)
            continue;
        empty.push_back(c);
        bestProducts(
            state, c, X, [](int) { return true; }, best);
        // The sum ignores remaining capacity, so it only ranks the customers; the products
        // assigned below may earn less.
        for (int q : best)
            value[std::size_t(c)] += double(state.revenueOf(c, q));
    }
    std::stable_sort(empty.begin(), empty.end(),
                     [&](int a, int b) { return value[std::size_t(a)] > value[std::size_t(b)]; });
    int open = int(std::count_if(remaining.begin(), remaining.end(), [](int r) { return r > 0; }));
    for (int c : empty) {
        // open never rises in this loop, so no later customer could be completed either.
        if (open < X)
            break;
        // c holds nothing, so any X open products are X different ones for it.
        bestProducts(
            state, c, X, [&](int q) { return remaining[std::size_t(q)] > 0; }, best);
        for (int q : best) {
            solution.append(c, q);
            if (--remaining[std::size_t(q)] == 0)
                --open;
        }
    }
    return state.evaluate(solution);
}

} // namespace assignment
