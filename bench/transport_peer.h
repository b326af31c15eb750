// SPDX-License-Identifier: LicenseRef-Koralith
// The exact optimum for X = 1, a transportation problem, by a network simplex (LEMON).
#pragma once

#include "bench/peer_result.h"

namespace bench {

/// Products send their maximum quantity to customers who take at most one unit each; arc costs
/// are the ERs scaled by 1e6 and rounded, so the answer is optimal to within 5e-7 per pair.
PeerResult solveTransport(const LoadedInstance &loaded);

} // namespace bench
