// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/lagrangian_fill.h"

#include "assignment/core/best_options.h"
#include "assignment/core/parallel_selection.h"

#include "plugin/support/checked_vector.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace assignment {

namespace {

constexpr double kNotServable = -std::numeric_limits<double>::infinity();

/// The X best open products of one customer under some key, by decreasing key (the lower index
/// first among equal ones), kept in two arrays of X entries.
class BestOpen {
public:
    explicit BestOpen(int X) : m_X(X), m_value(std::size_t(X)), m_product(std::size_t(X)) {}

    /// Selects among the products with capacity; false when fewer than X are open.
    template <typename Key>
    bool select(const LagrangianRelaxation &relaxation, const CheckedVector<int> &remaining,
                Key key) {
        int n = 0;
        for (int i = 0; i < relaxation.eligibleCount(); ++i) {
            const int p = relaxation.eligible()[i];
            if (remaining[std::size_t(p)] <= 0)
                continue;
            offerToBest(m_value.data(), m_product.data(), n, m_X, key(p), p);
        }
        return n == m_X;
    }
    double sum() const {
        double total = 0.0;
        for (double v : m_value)
            total += v;
        return total;
    }
    const CheckedVector<int> &products() const { return m_product; }

private:
    int m_X;
    CheckedVector<double> m_value;
    CheckedVector<int> m_product;
};

} // namespace

double fillFromMultipliers(const LagrangianRelaxation &relaxation, const double *lambda,
                           Solution &solution) {
    const int C = relaxation.nCustomers();
    const int X = relaxation.nAds();
    const int threads = relaxation.threadCount();
    const Problem &problem = relaxation.problem();
    CheckedVector<int> remaining(problem.maxQuantities, problem.maxQuantities + problem.nProducts);
    int open = 0; // products with capacity left
    for (int i = 0; i < relaxation.eligibleCount(); ++i)
        open += remaining[std::size_t(relaxation.eligible()[i])] > 0 ? 1 : 0;
    solution.reset(C, X);
    double er = 0.0;
    auto serve = [&](int c, const int *products) {
        // By decreasing revenue, as the searches keep every list.
        for (int j = 0; j < X; ++j) {
            const int p = products[j];
            int at = solution.count(c);
            solution.append(c, p);
            int *list = solution.products(c);
            for (; at > 0 && relaxation.pairER(c, p) > relaxation.pairER(c, list[at - 1]); --at)
                list[at] = list[at - 1];
            list[at] = p;
            open -= --remaining[std::size_t(p)] == 0 ? 1 : 0;
            er += relaxation.pairER(c, p);
        }
    };

    CheckedVector<std::pair<double, int>> order;
    for (int c = 0; c < C; ++c)
        if (relaxation.takes(c))
            order.push_back({relaxation.reducedValue(c), c});
    sortByDecreasingValue(order.data(), order.size(), threads);
    BestOpen best(X);
    for (const auto &entry : order) {
        if (open < X)
            return er;
        const int c = entry.second;
        const int *choice = relaxation.choice(c);
        // The choice is the customer's X best by reduced revenue among all products, so while
        // all of them are open it is also the best among the open ones.
        if (std::all_of(choice, choice + X, [&](int p) { return remaining[std::size_t(p)] > 0; }))
            serve(c, choice);
        else if (best.select(relaxation, remaining,
                             [&](int p) { return relaxation.pairER(c, p) - lambda[p]; }))
            serve(c, best.products().data());
    }
    if (open < X)
        return er;

    // The capacity left goes to the customers still without products, by their X best revenues
    // among the open products (found on every thread: the capacity does not change meanwhile).
    CheckedVector<double> value(static_cast<std::size_t>(C));
#pragma omp parallel num_threads(threads)
    {
        BestOpen own(X);
#pragma omp for schedule(static)
        for (int c = 0; c < C; ++c)
            value[std::size_t(c)]
                = solution.count(c) == 0
                          && own.select(relaxation, remaining,
                                        [&](int p) { return relaxation.pairER(c, p); })
                      ? own.sum()
                      : kNotServable;
    }
    order.clear();
    for (int c = 0; c < C; ++c)
        if (value[std::size_t(c)] != kNotServable)
            order.push_back({value[std::size_t(c)], c});
    sortByDecreasingValue(order.data(), order.size(), threads);
    for (const auto &entry : order) {
        if (open < X)
            break;
        const int c = entry.second;
        if (best.select(relaxation, remaining, [&](int p) { return relaxation.pairER(c, p); }))
            serve(c, best.products().data());
    }
    return er;
}

} // namespace assignment
