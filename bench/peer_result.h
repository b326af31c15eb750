// SPDX-License-Identifier: LicenseRef-Koralith
// What an exact peer of the assignment solver reports.
#pragma once

#include "bench/assignment_instances.h"

namespace bench {

struct PeerResult {
    bool solved = false; ///< the peer proved its answer optimal
    Assignment assignment;
    double seconds = 0.0;   ///< wall time of the peer's work
    long peakKilobytes = 0; ///< the peer's peak resident size, when it ran as its own process
};

} // namespace bench
