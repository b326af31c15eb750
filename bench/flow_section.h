// SPDX-License-Identifier: LicenseRef-Koralith
// The Lagrangian start with its flow on the second family of instances, in process and through
// koralith-run on 1 and 8 processors, beside cbc and the network simplex.
#pragma once

#include <string>

namespace bench {

/// For every shape of the mixed-segments family (5k x 20, 100k x 50 and 1M x 50; X = 1 and 3;
/// tight and loose) whose name starts with `only`: the exact peers (cbc up to 10,000 customers,
/// the network simplex for X = 1), then the operator with lagrangianStart=1 in process (on the
/// bench's own threads) and koralith-run end to end (CSV files read and written) on 1 and 8
/// processors, and the goals.
void runFlowSection(const std::string &only);

} // namespace bench
