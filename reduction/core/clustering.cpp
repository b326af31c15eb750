// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/clustering.h"
#include "plugin/support/checked_vector.h"

#include "plugin/support/run_control.h"
#include "reduction/core/clustering_work.h"
#include "reduction/core/kmeans.h"
#include "reduction/core/random_seeding.h"
#include "reduction/core/smart_centers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace reduction {

namespace {

/// The best retry so far, copied out of the working state when there are several retries.
struct KeptRetry {
    CheckedVector<double> distances;
    CheckedVector<int> segments;
    CentreMatrix centres;
    // Segments in use; centres has room for the full capacity, so it can hold more rows than this.
    int count = 0;
    double potential = -1.0; // below 0 until a retry is kept
};

void keep(const ClusteringWork &work, KeptRetry &kept) {
    kept.distances = work.distances;
    kept.segments = work.segments;
    // The centres the distances were measured against, so the published result stays consistent.
    if (kept.centres.rowCount() == 0)
        kept.centres = CentreMatrix(work.capacity, work.rows.variableCount);
    // Only the leading count rows are copied. If a kept retry with 10 segments is replaced by one
    // with 8, rows 8 and 9 still hold the old centres, so readers must stop at count.
    kept.centres.copyRowsFrom(work.centres, work.count);
    kept.count = work.count;
    kept.potential = work.potential;
}

} // namespace

// Runs each retry as seeding plus optional k-means in one shared working state, then publishes the
// retry with the lowest potential. A stop returns before anything is written to result, so the
// caller's clustering is then unchanged.
Outcome clusterRows(const FloatRows &rows, const ClusteringSettings &settings, RunControl &run,
                    Clustering &result) {
    ClusteringWork work(rows, settings, run.ranks());
    std::unique_ptr<KMeansAccumulators> accumulators;
    if (settings.runKMeans) {
        accumulators = std::make_unique<KMeansAccumulators>(settings.threadCount, work.capacity,
                                                            rows.variableCount);
    }
    const bool severalRetries = settings.nRetry > 1;
    KeptRetry kept;
    double previousKMeansPotential = 0.0; // carried from retry to retry

    for (int retry = 0; retry < settings.nRetry; ++retry) {
        // Each retry starts from full capacity again, so a count lowered during the previous one
        // does not carry over.
        work.count = work.capacity;
        if (settings.seeding == Seeding::SmartCenters) {
            if (placeSmartCenters(work, retry, run) == Outcome::Stopped)
                return Outcome::Stopped;
        } else {
            seedWithRandomRows(work);
        }
        // The pointer is null when k-means is switched off, and the retry then keeps its seeding
        // result.
        if (accumulators
            && runKMeans(work, *accumulators, retry, previousKMeansPotential, run)
                   == Outcome::Stopped) {
            return Outcome::Stopped;
        }
        // The negative start value lets the first retry in. The comparison is strict, so with
        // potentials 5, 3 and 3 the second retry is kept and the third changes nothing.
        if (kept.potential < 0 || work.potential < kept.potential) {
            if (severalRetries) {
                keep(work, kept);
            } else {
                // With a single retry the arrays stay in work and are moved out at the end, which
                // saves a copy.
                kept.count = work.count;
                kept.potential = work.potential;
            }
        }
        run.log(kLogInformation, "   Potential=" + logNumber(work.potential)
                                     + " - nRows in new dataset=" + std::to_string(work.count)
                                     + " - Max_My_Dist=" + logNumber(work.maxMyDist)
                                     + "\nGlobal Retry " + std::to_string(retry)
                                     + " complete  - BestPotential=" + logNumber(kept.potential));
    }

    accumulators.reset();
    if (severalRetries) {
        result.distances = std::move(kept.distances);
        result.segments = std::move(kept.segments);
        result.centres = std::move(kept.centres);
    } else {
        // Moving out of work is fine here because only its capacity and ranks are read afterwards.
        result.distances = std::move(work.distances);
        result.segments = std::move(work.segments);
        result.centres = std::move(work.centres);
    }
    result.segmentCount = kept.count;
    result.potential = kept.potential;
    // Sized by capacity, not by the kept count, so segments without rows have weight 0.
    result.weights.assign(static_cast<std::size_t>(work.capacity), 0);
    for (int segment : result.segments)
        ++result.weights[segment];
    if (work.ranks.distributed()) {
        // Every rank counted its own rows; the weights are every rank's counts.
        std::vector<std::int64_t> counts(result.weights.begin(), result.weights.end());
        // If two ranks count 3 and 5 rows in a segment, both end with weight 8, while
        // result.segments still covers only a rank's own rows.
        work.ranks.sumIntegers(counts.data(), counts.size());
        std::copy(counts.begin(), counts.end(), result.weights.begin());
    }
    return Outcome::Completed;
}

} // namespace reduction
