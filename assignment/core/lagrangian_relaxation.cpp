// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/lagrangian_relaxation.h"

#include "assignment/core/best_options.h"
#include "assignment/core/customer_threads.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace assignment {

namespace {

/// Customers per block of the parallel loop; the block sums are added in block order.
constexpr int kBlockCustomers = 2048;

/// Per-thread rows start on their own cache lines: threads write them constantly.
std::size_t paddedRow(std::size_t bytes, std::size_t elementSize) {
    // Rounds the row up to whole 64-byte lines and returns its length in elements: 20 ints are 80
    // bytes, which become 128 bytes, a stride of 32 ints.
    constexpr std::size_t kLine = 64;
    return (bytes + kLine - 1) / kLine * kLine / elementSize;
}

} // namespace

// Sizes all buffers once from C, P, X and the thread count; evaluate() then only overwrites them,
// so its calls share this storage and each one replaces the results of the last.
LagrangianRelaxation::LagrangianRelaxation(const Problem &problem, int nAds, int threadCount)
    : m_problem(problem), m_nProducts(problem.nProducts), m_nCustomers(problem.nCustomers),
      m_nAds(nAds), m_threadCount(threadsForCustomers(problem.nCustomers, threadCount)) {
    int eligible = 0;
    for (int p = 0; p < m_nProducts; ++p)
        eligible += problem.maxQuantities[p] > 0 ? 1 : 0;
    m_eligible.allocate(std::size_t(eligible));
    // Filling by ascending p gives the index order that eligible() promises and that the
    // coordinate sweep steps through.
    for (int p = 0, i = 0; p < m_nProducts; ++p)
        if (problem.maxQuantities[p] > 0)
            m_eligible[std::size_t(i++)] = p;
    m_reducedValue.allocate(std::size_t(m_nCustomers));
    m_choice.allocate(std::size_t(m_nCustomers) * std::size_t(m_nAds));
    m_demand.allocate(std::size_t(m_nProducts));
    m_demandStride = paddedRow(std::size_t(m_nProducts) * sizeof(int), sizeof(int));
    m_valueStride = paddedRow(std::size_t(m_nAds) * sizeof(double), sizeof(double));
    m_threadDemand.allocate(std::size_t(m_threadCount) * m_demandStride);
    m_threadValues.allocate(std::size_t(m_threadCount) * m_valueStride);
    // Rounds up so that a short last block gets its slots too: 5000 customers make 3 blocks.
    // evaluate() must compute the same count, since it indexes m_blockSums by block.
    const int blocks = (m_nCustomers + kBlockCustomers - 1) / kBlockCustomers;
    m_blockSums.allocate(2 * std::size_t(blocks));
}

LagrangianRelaxation::Value LagrangianRelaxation::evaluate(const double *lambda) {
    const int C = m_nCustomers;
    const int P = m_nProducts;
    const int X = m_nAds;
    const int E = eligibleCount();
    const int *eligible = m_eligible.data();
    const int blocks = (C + kBlockCustomers - 1) / kBlockCustomers;
    // The threads only increment their rows, so counts from an earlier call would otherwise add
    // up. Rows of threads that get no block must be zero as well, because the merge below reads
    // every row.
    m_threadDemand.fill(0);

#pragma omp parallel num_threads(m_threadCount)
    {
        const int thread = omp_get_thread_num();
        int *demand = m_threadDemand.data() + std::size_t(thread) * m_demandStride;
        double *top = m_threadValues.data() + std::size_t(thread) * m_valueStride;
#pragma omp for schedule(static)
        // The unit of work is a block, not a thread's share: each floating-point sum covers the
        // same customers in the same order whichever thread runs it, which keeps the bound
        // identical for any thread count.
        for (int b = 0; b < blocks; ++b) {
            double served = 0.0;
            double magnitude = 0.0;
            const int end = std::min(C, (b + 1) * kBlockCustomers);
            for (int c = b * kBlockCustomers; c < end; ++c) {
                // The selection writes straight into the customer's choice row, so the row is
                // filled even when the customer ends up taking nothing; readers have to check
                // takes() first.
                int *chosen = m_choice.data() + std::size_t(c) * std::size_t(X);
                int n = 0;
                for (int i = 0; i < E; ++i) {
                    const int p = eligible[i];
                    offerToBest(top, chosen, n, X, pairER(c, p) - lambda[p], p);
                }
                // With fewer than X eligible products this value stays, the test for a positive
                // value fails, and the choice row is only partly filled.
                double value = -std::numeric_limits<double>::infinity();
                if (n == X) {
                    value = 0.0;
                    for (int j = 0; j < X; ++j)
                        value += top[j];
                }
                m_reducedValue[std::size_t(c)] = value;
                // Strictly positive, the same test as takes(), so the demand counts exactly the
                // customers that takes() reports. A sum of 0 would not change the bound either
                // way.
                if (value > 0.0) {
                    served += value;
                    for (int j = 0; j < X; ++j) {
                        ++demand[chosen[j]];
                        // For multipliers of at least 0, |r| + λ is no less than |r − λ|, so this
                        // sum covers the size of every term that went into the served value.
                        magnitude += std::fabs(pairER(c, chosen[j])) + lambda[chosen[j]];
                    }
                }
            }
            // Each block owns two slots, so the threads store their sums without locking.
            m_blockSums[2 * std::size_t(b)] = served;
            m_blockSums[2 * std::size_t(b) + 1] = magnitude;
        }
    }

    double bound = 0.0;
    double magnitude = 0.0;
    for (int i = 0; i < E; ++i) {
        const int p = eligible[i];
        bound += lambda[p] * double(m_problem.maxQuantities[p]);
    }
    // Multipliers and quantities are not negative here, so the capacity part is its own sum of
    // absolute values.
    magnitude = bound;
    for (int b = 0; b < blocks; ++b) {
        bound += m_blockSums[2 * std::size_t(b)];
        magnitude += m_blockSums[2 * std::size_t(b) + 1];
    }
    // Integer counts add up the same in any order, so unlike the block sums they can be kept per
    // thread and merged here.
    m_demand.fill(0);
    for (int t = 0; t < m_threadCount; ++t)
        for (int p = 0; p < P; ++p)
            m_demand[std::size_t(p)]
                += m_threadDemand[std::size_t(t) * m_demandStride + std::size_t(p)];

    // Every computed sum of n terms lies within n·u·Σ|terms| of the exact one (u = 2^-53). Both
    // sides are covered twice over: this bound against its exact value, and the ER the solver
    // computes for the optimum (at most C·X pairs, each stored revenue at most its ER plus the
    // offset) against that optimum's exact value.
    const double n = double(C) * double(X + 2) + double(P) + 2.0;
    const double u = std::ldexp(1.0, -53);
    // The usual factor for n accumulated roundings. With C = 1000, X = 3 and P = 50, n is 5052 and
    // gamma about 5.6e-13.
    const double gamma = n * u / (1.0 - n * u);
    Value result;
    result.bound = bound;
    // The offset term allows for stored revenues being larger than the ER by kRevenueOffset in up
    // to C·X pairs.
    result.margin
        = 2.0 * gamma * (magnitude + std::fabs(bound) + double(C) * double(X) * kRevenueOffset);
    return result;
}

} // namespace assignment
