// SPDX-License-Identifier: LicenseRef-Koralith
// Exact minimisation of the Lagrangian bound along one multiplier at a time.
#pragma once

#include "assignment/core/lagrangian_relaxation.h"
#include "plugin/support/checked_vector.h"

namespace assignment {

/// Along λ[p] alone the bound is convex and piecewise linear: customer c takes p while λ[p] is
/// below its threshold t[c] = r[c][p] + (its X−1 best reduced revenues without p)
/// − max(0, its X best without p), so the slope is Q[p] minus the number of thresholds above
/// λ[p]. step(p) moves λ[p] to the middle of the flat piece where that number reaches Q[p], or to 0
/// when fewer than Q[p] customers want p at all.
///
/// Every customer keeps its X+1 best reduced revenues, so a threshold costs O(X) and a step
/// O(C·X) plus a rescan of the customers whose list p leaves from the bottom. The per-customer
/// work runs in parallel, one loop per step (the lists after one step and the thresholds of the
/// next), and so does the selection of the thresholds that make the flat piece (an exact order
/// statistic): the result does not depend on the thread count.
class CoordinateSweep {
public:
    explicit CoordinateSweep(const LagrangianRelaxation &relaxation);

    /// Builds every customer's list at lambda.
    void reset(const double *lambda);
    /// One exact step on every product with capacity, in index order, updating lambda and the
    /// lists. mayGoOn() is asked after every step; false ends the sweep there. Returns false
    /// when it did.
    template <typename Poll> bool sweep(double *lambda, Poll mayGoOn) {
        const int n = m_relaxation.eligibleCount();
        if (n == 0)
            return true;
        computeThresholds(m_relaxation.eligible()[0], -1, 0.0, lambda);
        for (int i = 0; i < n; ++i) {
            const int p = m_relaxation.eligible()[i];
            const double before = lambda[p];
            lambda[p] = bestMultiplier(p);
            const int next = i + 1 < n ? m_relaxation.eligible()[i + 1] : -1;
            if (next >= 0 || lambda[p] != before)
                computeThresholds(next, lambda[p] != before ? p : -1, before, lambda);
            if (!mayGoOn())
                return false;
        }
        return true;
    }

private:
    void rescan(int customer, const double *lambda);
    /// In one parallel loop: lets `moved` (when not -1), whose multiplier went from before to
    /// lambda[moved], move in every list, then computes every customer's threshold for `next`
    /// (when not -1), and counts those above 0.
    void computeThresholds(int next, int moved, double before, const double *lambda);
    double threshold(int customer, int p) const;
    /// The middle of the flat piece of the bound along λ[p], from the current thresholds.
    double bestMultiplier(int p);
    /// Lets product p, whose multiplier went from before to lambda[p], move in c's list.
    void update(int customer, int p, double before, const double *lambda);

    const LagrangianRelaxation &m_relaxation;
    const int m_listLength;            ///< min(X+1, products with capacity)
    const int m_threads;               ///< of the steps' parallel loops
    CheckedArray<int> m_listProducts;  ///< C·listLength, by decreasing reduced revenue
    CheckedArray<double> m_listValues; ///< C·listLength
    CheckedArray<double> m_thresholds; ///< C
    int m_positiveCount = 0;           ///< of the thresholds above 0
    // The thresholds in the bracket around the next product's multiplier, one list a thread, and
    // how many lie above it.
    CheckedVector<CheckedVector<double>> m_gathered;
    CheckedVector<double> m_inBracket;
    int m_aboveBracket = 0;
    bool m_bracketed = false;
};

} // namespace assignment
