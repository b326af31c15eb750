// SPDX-License-Identifier: LicenseRef-Koralith
// The first solution of a run from the Lagrangian start (flow_start.h), in place of the greedy
// start.
#pragma once

#include "assignment/core/solver_state.h"

class RunControl;

namespace assignment {

/// Gives state.current (which must be empty) the products of start, a feasible assignment of
/// state's problem, re-sorts every list, restarts the visit orders and logs the start line as
/// the greedy start does. Returns that evaluation.
Evaluation adoptStart(SolverState &state, const Solution &start);

/// The evaluation of a feasible solution whose ER is known: no violations.
Evaluation startEvaluation(const Solution &solution, double er);
/// "Initial solution: ER=E   nViolations=V  nAds=N", as the greedy start logs it.
void logStartLine(RunControl &run, const Evaluation &evaluation);

} // namespace assignment
