// SPDX-License-Identifier: LicenseRef-Koralith
// The first solution of a run from the best fill of the Lagrangian bound, in place of the greedy
// start, and the line that reports the final gap to that bound.
#pragma once

#include "assignment/core/solver_state.h"

#include <string>

namespace assignment {

/// Gives state.current (which must be empty) the products of start, a feasible assignment of
/// state's problem, re-sorts every list, restarts the visit orders and logs the result line
/// "Initial solution: ..." as the greedy start does. Returns that evaluation.
Evaluation adoptStart(SolverState &state, const Solution &start);

/// "Best solution ER=E is within G % of the upper bound U", with G = 100·(U − E)/U; U and G are
/// rounded up, so that neither the bound nor the gap reads lower than it is.
std::string gapLine(double er, double upperBound);

} // namespace assignment
