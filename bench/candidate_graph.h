// SPDX-License-Identifier: LicenseRef-Koralith
// The operator's transport flow and the network simplex on the same graph: the candidate arcs the
// flow starts from.
#pragma once

#include "bench/assignment_instances.h"

namespace bench {

/// What both solvers made of the min-cost flow over the candidate arcs, from the bound's
/// multipliers as the operator's start computes them: with X = 1 every customer and its best
/// option and the next (nothing being one of them), with X >= 2 the customers the bound's fill
/// serves, X units each, over their X + 1 best products. Seconds of each include making its
/// graph from the loaded problem (ranking the candidates too); the flow's priced figures add its
/// pricing passes, after which it is optimal over every pair.
struct CandidateComparison {
    bool ran = false;
    long long arcs = 0; ///< customer-product arcs
    double flowSeconds = 0.0;
    double flowER = 0.0; ///< 0 when it found the candidates unable to take the units
    double pricedSeconds = 0.0;
    double pricedER = 0.0;
    bool peerSolved = false; ///< the network simplex proved its answer optimal
    double peerSeconds = 0.0;
    double peerER = 0.0;
};

/// Both on instance, in a child process, on this process's threads (the flow) and one (the
/// network simplex).
CandidateComparison compareOnCandidateGraph(const GeneratedInstance &instance);

} // namespace bench
