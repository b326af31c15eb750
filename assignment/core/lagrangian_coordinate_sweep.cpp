// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/lagrangian_coordinate_sweep.h"

#include "assignment/core/best_options.h"
#include "assignment/core/parallel_selection.h"

#include <algorithm>
#include <limits>

namespace assignment {

namespace {

constexpr double kNever = -std::numeric_limits<double>::infinity();

} // namespace

CoordinateSweep::CoordinateSweep(const LagrangianRelaxation &relaxation)
    : m_relaxation(relaxation),
      m_listLength(std::min(relaxation.nAds() + 1, relaxation.eligibleCount())) {
    const std::size_t C = std::size_t(relaxation.nCustomers());
    m_listProducts.allocate(C * std::size_t(m_listLength));
    m_listValues.allocate(C * std::size_t(m_listLength));
    m_thresholds.allocate(C);
}

void CoordinateSweep::rescan(int customer, const double *lambda) {
    const int K = m_listLength;
    int *products = m_listProducts.data() + std::size_t(customer) * std::size_t(K);
    double *values = m_listValues.data() + std::size_t(customer) * std::size_t(K);
    int n = 0;
    for (int i = 0; i < m_relaxation.eligibleCount(); ++i) {
        const int p = m_relaxation.eligible()[i];
        offerToBest(values, products, n, K, m_relaxation.pairER(customer, p) - lambda[p], p);
    }
}

void CoordinateSweep::reset(const double *lambda) {
    const int C = m_relaxation.nCustomers();
#pragma omp parallel for schedule(static) num_threads(m_relaxation.threadCount())
    for (int c = 0; c < C; ++c)
        rescan(c, lambda);
}

void CoordinateSweep::update(int customer, int p, double before, const double *lambda) {
    const int K = m_listLength;
    int *products = m_listProducts.data() + std::size_t(customer) * std::size_t(K);
    double *values = m_listValues.data() + std::size_t(customer) * std::size_t(K);
    const double v = m_relaxation.pairER(customer, p) - lambda[p];
    int k = int(std::find(products, products + K, p) - products);
    if (k == K) {
        // Outside the list p only matters when it became cheaper and now passes the last entry.
        if (lambda[p] > before || !(v > values[K - 1]))
            return;
        k = K - 1;
    }
    if (lambda[p] > before) {
        for (; k + 1 < K && values[k + 1] > v; ++k) {
            values[k] = values[k + 1];
            products[k] = products[k + 1];
        }
        values[k] = v;
        products[k] = p;
        // A product outside the list may now rank above p at the bottom.
        if (k == K - 1 && K < m_relaxation.eligibleCount())
            rescan(customer, lambda);
        return;
    }
    for (; k > 0 && v > values[k - 1]; --k) {
        values[k] = values[k - 1];
        products[k] = products[k - 1];
    }
    values[k] = v;
    products[k] = p;
}

double CoordinateSweep::threshold(int customer, int p) const {
    const int X = m_relaxation.nAds();
    const int K = m_listLength;
    const int *products = m_listProducts.data() + std::size_t(customer) * std::size_t(K);
    const double *values = m_listValues.data() + std::size_t(customer) * std::size_t(K);
    // The list without p starts with the customer's best products other than p.
    double withoutLast = 0.0; // the X−1 best
    double last = kNever;     // the X-th best, when there is one
    int taken = 0;
    for (int j = 0; j < K && taken < X; ++j) {
        if (products[j] == p)
            continue;
        if (taken < X - 1)
            withoutLast += values[j];
        else
            last = values[j];
        ++taken;
    }
    if (taken < X - 1)
        return kNever;
    const double alone = taken == X ? withoutLast + last : kNever;
    return m_relaxation.pairER(customer, p) + withoutLast - std::max(0.0, alone);
}

void CoordinateSweep::computeThresholds(int next, int moved, double before, const double *lambda) {
    const int C = m_relaxation.nCustomers();
    int positive = 0;
#pragma omp parallel for schedule(static) reduction(+ : positive)                                  \
    num_threads(m_relaxation.threadCount())
    for (int c = 0; c < C; ++c) {
        if (moved >= 0)
            update(c, moved, before, lambda);
        if (next >= 0) {
            m_thresholds[std::size_t(c)] = threshold(c, next);
            positive += m_thresholds[std::size_t(c)] > 0.0 ? 1 : 0;
        }
    }
    m_positiveCount = positive;
}

double CoordinateSweep::bestMultiplier(int p) {
    const int C = m_relaxation.nCustomers();
    const int Q = m_relaxation.problem().maxQuantities[p];
    if (m_positiveCount <= Q)
        return 0.0;
    // The Q-th and (Q+1)-th largest thresholds.
    const std::pair<double, double> largest
        = largestAt(m_thresholds.data(), std::size_t(C), std::size_t(m_positiveCount),
                    std::size_t(Q), m_relaxation.threadCount());
    const double inside = largest.first;
    const double outside = largest.second;
    return outside + 0.5 * (inside - outside);
}

} // namespace assignment
