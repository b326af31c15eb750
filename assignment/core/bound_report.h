// SPDX-License-Identifier: LicenseRef-Koralith
// What the Lagrangian start proves of a run's written solution, and the line that reports it.
#pragma once

#include <string>

namespace assignment {

struct BoundReport {
    double er = 0.0;         ///< the written solution's, summed as the solver sums it
    double upperBound = 0.0; ///< never below the ER of any feasible assignment
    bool optimal = false;    ///< no assignment is better beyond the rounding of the sums
};

/// "the solution is optimal (ER=E)" when optimal, else "Best solution ER=E is within G % of the
/// upper bound U", with G = 100·(U − E)/U; U and G are rounded up (gapText, upperBoundText), so
/// that neither the bound nor the gap reads lower than it is.
std::string resultLine(const BoundReport &bound);

} // namespace assignment
