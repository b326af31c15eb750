// SPDX-License-Identifier: LicenseRef-Koralith
// k-means iterations from seeded centres, with per-thread accumulators.
#pragma once

#include "plugin/support/checked_vector.h"
#include "reduction/core/centre_matrix.h"
#include "reduction/core/float_rows.h"

class RunControl;

namespace reduction {

struct ClusteringWork;

/// One sum matrix and one count slice per thread, so the rows of a pass are accumulated without
/// locking. Made once per run and reused by every retry.
class KMeansAccumulators {
public:
    KMeansAccumulators(int threadCount, int capacity, int variableCount);

    int threadCount() const { return static_cast<int>(m_sums.size()); }
    CentreMatrix &sums(int thread) { return m_sums[thread]; }
    /// Thread t's count of segment c, for a pass over count segments.
    int *counts(int thread, int count) {
        return m_counts.data() + static_cast<long long>(thread) * count;
    }

private:
    CheckedVector<CentreMatrix> m_sums;
    CheckedVector<int> m_counts;
};

/// Runs up to nIter k-means iterations on work's first work.count centres. A row keeps its centre
/// without a full search while its distance to that (moved) centre does not grow; every row
/// searches all centres in the last allowed iteration and in every iteration after the first one
/// whose potential did not drop by 0.1 percent, and the second such iteration ends the phase.
/// previousPotential carries the last potential from one call to the next (0 at the start of a
/// run).
///
/// On return the rows' distances and segments refer to work.centres, which hold the centres of the
/// last assignment pass (not the means computed from it), with the potential and Max_My_Dist of
/// that pass. A centre that lost every row is the zero vector. The last line logged says why the
/// iterations ended: no row changed segment, the potential fell by less than its threshold, or
/// the limit nIter. Returns Stopped when run stops before an iteration.
Outcome runKMeans(ClusteringWork &work, KMeansAccumulators &accumulators, int retry,
                  double &previousPotential, RunControl &run);

} // namespace reduction
