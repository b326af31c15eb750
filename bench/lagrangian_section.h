// SPDX-License-Identifier: LicenseRef-Koralith
// The operator with and without its Lagrangian start beside exact peers, on generated instances.
#pragma once

#include <string>

namespace bench {

/// For every instance shape: the reference (cbc's proved optimum up to 10,000 customers, the
/// network simplex for X = 1, otherwise the bound itself), then the bound, the start, the start
/// with the simple search and with highLevelIteration 1, and today's operator: ER, % of the
/// reference, seconds and peak memory, each operator run in a child process of its own. Only the
/// shapes whose name starts with `only` when it is not empty ("5k", "100k x 50, X=1").
void runLagrangianSection(const std::string &only);

} // namespace bench
