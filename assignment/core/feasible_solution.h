// SPDX-License-Identifier: LicenseRef-Koralith
// Turns a search state's solution into one that may be written: every customer with none or
// exactly X different products, no product above its maximum quantity.
#pragma once

#include "assignment/core/solver_state.h"

namespace assignment {

/// Makes solution feasible for state's problem. A customer holding more than X products keeps
/// its X best; one holding fewer (but some) loses them, and the capacity so freed goes to the
/// customers left empty that can still take X different products with capacity, customers with
/// the highest X revenues first, each taking its best X. A feasible solution is left as it is.
/// Returns the evaluation of the result. Draws no random numbers.
Evaluation makeFeasible(const SolverState &state, Solution &solution);

} // namespace assignment
