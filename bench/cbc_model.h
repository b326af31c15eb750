// SPDX-License-Identifier: LicenseRef-Koralith
// The exact optimum of the strong model, proved by Debian's cbc run as a subprocess.
#pragma once

#include "bench/peer_result.h"

namespace bench {

/// Writes the strong model (binary x[c][p] and y[c]; Σp x[c][p] = X·y[c]; x[c][p] <= y[c];
/// Σc x[c][p] <= Q[p]; maximise Σ ER·x) as an LP file in a temporary directory, runs
/// `cbc` on it with one thread and at most timeLimit seconds, and reads its solution back.
/// seconds is cbc's whole process (reading the file included); solved is false when cbc did
/// not report an optimum or could not be run.
PeerResult solveWithCbc(const LoadedInstance &loaded, int nAds, double timeLimit);

} // namespace bench
