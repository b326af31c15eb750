// SPDX-License-Identifier: LicenseRef-Koralith
// Exact minimisation of the Lagrangian bound along one multiplier at a time.
#pragma once

#include "lagrangian_relaxation.h"

namespace assignment {

/// Along λ[p] alone the bound is convex and piecewise linear: customer c takes p while λ[p] is
/// below its threshold t[c] = r[c][p] + (its X−1 best reduced revenues without p)
/// − max(0, its X best without p), so the slope is Q[p] minus the number of thresholds above
/// λ[p]. step(p) moves λ[p] to the middle of the flat piece where that number reaches Q[p], or to 0
/// when fewer than Q[p] customers want p at all.
///
/// Every customer keeps its X+1 best reduced revenues, so a threshold costs O(X) and a step
/// O(C·X) plus a rescan of the customers whose list p leaves from the bottom. The per-customer
/// work runs in parallel; the selection of the threshold runs on one thread over the customers
/// in index order, so the result does not depend on the thread count.
class CoordinateSweep {
public:
    explicit CoordinateSweep(const LagrangianRelaxation &relaxation);

    /// Builds every customer's list at lambda.
    void reset(const double *lambda);
    /// One exact step on product p (a product with capacity): updates lambda[p] and the lists.
    void step(int p, double *lambda);

private:
    void rescan(int customer, const double *lambda);
    /// Lets product p, whose multiplier went from before to lambda[p], move in c's list.
    void update(int customer, int p, double before, const double *lambda);

    const LagrangianRelaxation &m_relaxation;
    const int m_listLength;            ///< min(X+1, products with capacity)
    CheckedArray<int> m_listProducts;  ///< C·listLength, by decreasing reduced revenue
    CheckedArray<double> m_listValues; ///< C·listLength
    CheckedArray<double> m_thresholds; ///< C
    CheckedArray<double> m_positive;   ///< the thresholds above 0, in customer order
};

} // namespace assignment
