// SPDX-License-Identifier: LicenseRef-Koralith
// A feasible assignment built from the customers' choices under given multipliers.
#pragma once

#include "assignment/core/lagrangian_relaxation.h"
#include "assignment/core/solution.h"

namespace assignment {

/// Builds a feasible assignment into solution (reset to C customers) from the choices that
/// relaxation.evaluate(lambda) has just left. Customers that choose products take them by
/// decreasing reduced value, each its X best products by reduced revenue among those with
/// capacity left; then the capacity still left goes to the other customers, the highest X
/// revenues among the open products first, each its X best. Every served customer holds X
/// different products with capacity, listed by decreasing revenue. Returns its ER. Draws no
/// random numbers; runs on one thread.
double fillFromMultipliers(const LagrangianRelaxation &relaxation, const double *lambda,
                           Solution &solution);

} // namespace assignment
