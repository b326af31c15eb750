// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/lagrangian_coordinate_sweep.h"

#include "assignment/core/best_options.h"
#include "assignment/core/parallel_selection.h"

#include <omp.h>

#include <algorithm>
#include <limits>

namespace assignment {

namespace {

constexpr double kNever = -std::numeric_limits<double>::infinity();
/// A step does a few operations per customer between two barriers, and a sweep makes two barriers
/// a product: below this many customers a thread each, the barriers cost more than they share
/// (and far more on a busy machine, where any thread of the team may wait for its processor).
constexpr int kCustomersPerStepThread = 32768;
/// The bracket around a multiplier's value: 2 % on either side.
constexpr double kBracket = 0.02;

} // namespace

CoordinateSweep::CoordinateSweep(const LagrangianRelaxation &relaxation)
    : m_relaxation(relaxation),
      m_listLength(std::min(relaxation.nAds() + 1, relaxation.eligibleCount())),
      m_threads(std::max(1, std::min(relaxation.threadCount(),
                                     relaxation.nCustomers() / kCustomersPerStepThread))),
      m_gathered(static_cast<std::size_t>(m_threads)) {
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
#pragma omp parallel for schedule(static) num_threads(m_threads)
    for (int c = 0; c < C; ++c)
        rescan(c, lambda);
}

void CoordinateSweep::update(int customer, int p, double before, const double *lambda) {
    const int K = m_listLength;
    int *products = m_listProducts.data() + std::size_t(customer) * std::size_t(K);
    double *values = m_listValues.data() + std::size_t(customer) * std::size_t(K);
    const double v = m_relaxation.pairER(customer, p) - lambda[p];
    // The list is always full, as K never exceeds the number of products with capacity, so
    // searching all K entries is valid.
    int k = int(std::find(products, products + K, p) - products);
    if (k == K) {
        // Outside the list p only matters when it became cheaper and now passes the last entry.
        if (lambda[p] > before || !(v > values[K - 1]))
            return;
        // p overwrites the last entry, which it has just beaten, and climbs from there in the loop
        // at the end.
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

// The multiplier at which the customer is indifferent to p. With X = 2, a revenue of 5 for p and
// other reduced revenues 4 and 3, it is 5 + 4 − 7 = 2: there p is worth 3, just what it would
// replace. One entry beyond X is kept so that X others remain when p itself is listed.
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
    // Even with p the customer could not reach X products, so no multiplier makes it take p.
    if (taken < X - 1)
        return kNever;
    const double alone = taken == X ? withoutLast + last : kNever;
    return m_relaxation.pairER(customer, p) + withoutLast - std::max(0.0, alone);
}

void CoordinateSweep::computeThresholds(int next, int moved, double before, const double *lambda) {
    const int C = m_relaxation.nCustomers();
    // From a good start a multiplier moves little: the thresholds near its value, gathered on the
    // way, mostly hold the two that set its next value, and spare the selection a pass.
    const bool bracketed = next >= 0 && lambda[next] > 0.0;
    const double low = bracketed ? lambda[next] * (1.0 - kBracket) : 0.0;
    const double high = bracketed ? lambda[next] * (1.0 + kBracket) : 0.0;
    for (CheckedVector<double> &gathered : m_gathered)
        gathered.clear();
    int positive = 0;
    int above = 0;
#pragma omp parallel num_threads(m_threads) reduction(+ : positive, above)
    {
        CheckedVector<double> &gathered = m_gathered[std::size_t(omp_get_thread_num())];
#pragma omp for schedule(static)
        for (int c = 0; c < C; ++c) {
            if (moved >= 0)
                update(c, moved, before, lambda);
            if (next < 0)
                continue;
            const double t = threshold(c, next);
            m_thresholds[std::size_t(c)] = t;
            if (!(t > 0.0))
                continue;
            ++positive;
            if (!bracketed)
                continue;
            if (t > high)
                ++above;
            else if (t > low)
                gathered.push_back(t);
        }
    }
    m_positiveCount = positive;
    m_aboveBracket = above;
    m_bracketed = bracketed;
}

double CoordinateSweep::bestMultiplier(int p) {
    const int C = m_relaxation.nCustomers();
    const int Q = m_relaxation.problem().maxQuantities[p];
    if (m_positiveCount <= Q)
        return 0.0;
    // The Q-th and (Q+1)-th largest thresholds.
    std::pair<double, double> largest;
    bool found = false;
    if (m_bracketed) {
        m_inBracket.clear();
        for (const CheckedVector<double> &gathered : m_gathered)
            m_inBracket.insert(m_inBracket.end(), gathered.begin(), gathered.end());
        found = largestAtWithin(m_inBracket, std::size_t(m_aboveBracket), std::size_t(Q), largest);
    }
    if (!found)
        largest = largestAt(m_thresholds.data(), std::size_t(C), std::size_t(m_positiveCount),
                            std::size_t(Q), m_threads);
    const double inside = largest.first;
    const double outside = largest.second;
    return outside + 0.5 * (inside - outside);
}

} // namespace assignment
