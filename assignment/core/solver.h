// SPDX-License-Identifier: LicenseRef-Koralith
// One solver run from the loaded problem to the best solution found.
#pragma once

#include "assignment/core/bound_report.h"
#include "assignment/core/problem.h"
#include "assignment/core/solution.h"

#include <optional>

class RunControl;

namespace assignment {

struct SolvedAssignment {
    Solution solution;
    /// With settings.lagrangianStart: what the last line logged of the solution and the bound.
    std::optional<BoundReport> bound;
};

/// Seeds the process generator with settings.seed, builds the greedy start and improves it with
/// the simple tabu search and, when settings.highLevelIteration is not 0, the complex search,
/// logging through run. When the last result line logged does not report the written solution,
/// one more line does ("Written solution: ..."). With settings.lagrangianStart the start is the
/// flow's (flow_start.h) instead; the searches follow it only when highLevelIteration is not 0
/// and the start is not proved optimal, and a last line says that the solution is optimal or
/// gives its gap to the bound, which the result's bound repeats. Returns the best feasible
/// solution: one list of product indices per customer, 0 or X different products each, no product
/// above its maximum quantity. A stopped run returns the best solution found so far. Needs at least
/// one product and one customer.
SolvedAssignment solveAssignment(const Problem &problem, const SolverSettings &settings,
                                 RunControl &run, StopFlags stopFlags = {});

} // namespace assignment
