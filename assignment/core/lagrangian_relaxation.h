// SPDX-License-Identifier: LicenseRef-Koralith
// The problem with its capacity rows moved into the objective: one multiplier per product, and
// every customer then chooses alone.
#pragma once

#include "assignment/core/checked_array.h"
#include "assignment/core/problem.h"

namespace assignment {

/// For multipliers λ ≥ 0, customer c alone takes its X largest reduced revenues
/// r[c][p] − λ[p] (r the ER of the pair: stored revenue minus the offset) when their sum is
/// positive, else nothing; products without capacity never enter. Then
///     UB(λ) = Σp λ[p]·Q[p] + Σc max(0, that sum)
/// is at least the ER of every feasible assignment, for any λ ≥ 0.
///
/// evaluate() runs over the customers in parallel; every value it produces is the same for any
/// thread count (sums are taken over fixed blocks of customers in a fixed order).
class LagrangianRelaxation {
public:
    /// threadCount is at most the run's (runThreadCount: below 1, the OpenMP maximum); small
    /// problems use fewer threads.
    LagrangianRelaxation(const Problem &problem, int nAds, int threadCount);

    struct Value {
        double bound = 0.0;  ///< UB(λ) as computed in double
        double margin = 0.0; ///< a bound on the rounding error of `bound`, see safeBound
        /// bound + margin: never below the optimum, whatever the rounding of either sum.
        double safeBound() const { return bound + margin; }
    };

    /// UB(lambda) for P multipliers (entries of products without capacity are ignored). Leaves
    /// every customer's choice and reduced value, and every product's demand, for the readers
    /// below.
    Value evaluate(const double *lambda);

    int nProducts() const { return m_nProducts; }
    int nCustomers() const { return m_nCustomers; }
    int nAds() const { return m_nAds; }
    /// The threads every parallel loop over the customers runs on.
    int threadCount() const { return m_threadCount; }
    const Problem &problem() const { return m_problem; }
    /// The products with capacity, in index order.
    const int *eligible() const { return m_eligible.data(); }
    int eligibleCount() const { return int(m_eligible.size()); }

    /// The ER of a pair, exactly as the solver counts it.
    double pairER(int customer, int product) const {
        return double(m_problem.revenue[std::size_t(customer) * std::size_t(m_nProducts)
                                        + std::size_t(product)])
               - kRevenueOffset;
    }

    /// After evaluate(): the sum of c's X largest reduced revenues (lowest product index first
    /// among equal ones); -infinity when fewer than X products have capacity.
    double reducedValue(int customer) const { return m_reducedValue[std::size_t(customer)]; }
    /// After evaluate(): c's X products by decreasing reduced revenue; chosen by c when
    /// reducedValue(c) > 0.
    const int *choice(int customer) const {
        return m_choice.data() + std::size_t(customer) * std::size_t(m_nAds);
    }
    bool takes(int customer) const { return m_reducedValue[std::size_t(customer)] > 0.0; }
    /// After evaluate(): how many customers choose each product (P entries).
    const int *demand() const { return m_demand.data(); }

private:
    const Problem m_problem;
    const int m_nProducts;
    const int m_nCustomers;
    const int m_nAds;
    const int m_threadCount;
    CheckedArray<int> m_eligible;
    CheckedArray<double> m_reducedValue; ///< C
    CheckedArray<int> m_choice;          ///< C·X
    CheckedArray<int> m_demand;          ///< P
    std::size_t m_demandStride = 0;
    std::size_t m_valueStride = 0;
    CheckedArray<int> m_threadDemand;    ///< threadCount rows of P
    CheckedArray<double> m_threadValues; ///< threadCount rows of X, the selection's scratch
    CheckedArray<double> m_blockSums;    ///< two per block of customers
};

} // namespace assignment
