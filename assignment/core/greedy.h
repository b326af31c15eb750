// SPDX-License-Identifier: LicenseRef-Koralith
// The first assignment: a greedy construction that always serves the largest regret next.
#pragma once

#include "assignment/core/solver_state.h"

namespace assignment {

/// Builds the first solution into state.current (which must be empty): pass after pass, every
/// product that still has capacity looks at its two best customers that still have room (fewer
/// than X products) and the product whose first customer would lose most by waiting is given to
/// it. Ties go to the higher product index. Then every list is re-sorted, the visit-order counter
/// restarts and the result line "Initial solution: ..." is logged. Returns that evaluation.
Evaluation buildGreedySolution(SolverState &state);

} // namespace assignment
