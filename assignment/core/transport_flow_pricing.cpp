// SPDX-License-Identifier: LicenseRef-Koralith
// The flow's pricing of every pair, and the customers' reduced values.
#include "assignment/core/transport_flow.h"

#include <algorithm>

namespace assignment {

// Tests the balanced placement against every usable pair and computes what customers are worth at
// the current multipliers. price() first flags, in parallel, the customers that prefer a product
// they lack, then moves them one after another, since moves share loads, heaps and journal. A
// result of 0 ends solve(); otherwise the recounted units send it back to balance().
long long TransportFlow::price() {
    currentMultipliers(m_lambda.data());
    const double *mu = m_lambda.data();
#pragma omp parallel for schedule(static) num_threads(m_threads)
    for (int c = 0; c < m_C; ++c) {
        m_violates[std::size_t(c)] = 0;
        if (!m_active[std::size_t(c)])
            continue;
        const int *h = held(c);
        double weakest = kInfinity;
        bool holdsNothing = false;
        for (int j = 0; j < m_X; ++j) {
            holdsNothing = holdsNothing || h[j] == m_rest;
            weakest = std::min(weakest, h[j] == m_rest ? 0.0 : pairER(c, h[j]) - mu[h[j]]);
        }
        double best = m_optional && !holdsNothing ? 0.0 : -kInfinity;
        for (int p = 0; p < m_P; ++p) {
            if (m_quantity[std::size_t(p)] <= 0 || std::find(h, h + m_X, p) != h + m_X)
                continue;
            best = std::max(best, pairER(c, p) - mu[p]);
        }
        // Holding reduced revenues 4 and 1, a customer is flagged by an unheld product at 1.5. The
        // tolerance keeps rounding from flagging it over and over.
        m_violates[std::size_t(c)] = best > weakest + m_tolerance ? 1 : 0;
    }

    long long moved = 0;
    for (int c = 0; c < m_C; ++c) {
        if (!m_violates[std::size_t(c)])
            continue;
        touch(c);
        // mu still holds here, as moves leave the potentials alone.
        rankOptions(c, mu, m_X + 1, m_ranking);
        // Its best products replace its current ones; the units then balance again.
        const int *best = m_ranking.option.data();
        int *h = held(c);
        for (int j = 0; j < m_X; ++j) {
            if (std::find(best, best + m_X, h[j]) != best + m_X)
                continue;
            // Both sets have X different options, so a held one outside the best means a best one
            // is not held, and k stays below X.
            int k = 0;
            while (std::find(h, h + m_X, best[k]) != h + m_X)
                ++k;
            move(c, h[j], best[k]);
        }
        place(c, m_ranking, true);
        ++m_version[std::size_t(c)];
        pushEntries(c, false);
        ++moved;
    }
    ++m_counts.pricingRounds;
    m_counts.repriced += moved;
    countUnitsToMove();
    return moved;
}

// Though const, it overwrites the shared scratch, so calls must not overlap.
double TransportFlow::reducedValue(int customer) const {
    currentMultipliers(m_lambda.data());
    return valueOfBest(customer, m_lambda.data(), m_ranking);
}

double TransportFlow::valueOfBest(int customer, const double *lambda, Ranking &ranking) const {
    rankOptions(customer, lambda, m_X, ranking);
    // Minus infinity keeps a customer who cannot get X products from looking worth serving.
    if (ranking.ranked < m_X)
        return -kInfinity;
    double sum = 0.0;
    for (int j = 0; j < m_X; ++j)
        sum += ranking.value[std::size_t(j)];
    return sum;
}

void TransportFlow::reducedValues(double *values) const {
    currentMultipliers(m_lambda.data());
#pragma omp parallel num_threads(m_threads)
    {
        Ranking ranking(m_X + 1);
#pragma omp for schedule(static)
        for (int c = 0; c < m_C; ++c)
            values[c] = valueOfBest(c, m_lambda.data(), ranking);
    }
}

} // namespace assignment
