// SPDX-License-Identifier: LicenseRef-Koralith
// The AssignmentSolver's headline of a run: what a user reads first of it.
#pragma once

#include "assignment/core/bound_report.h"
#include "assignment/core/solution.h"

#include <optional>

/// Sets the run's headline: "ER" as the output's ER column adds it up (without the stored
/// offset); with a bound, "gap" ("G%") and "upper bound" ("U"), as the result line gives them,
/// or "optimal" when the solution is proved so; then "customers served". revenue holds nProducts
/// stored revenues per customer.
void setSolvedHeadline(const assignment::Solution &solution, const float *revenue, int nProducts,
                       const std::optional<assignment::BoundReport> &bound);
