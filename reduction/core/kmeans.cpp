// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/kmeans.h"

#include "neighbours/core/distance_types.h"
#include "neighbours/core/thread_share.h"
#include "plugin/support/run_control.h"
#include "reduction/core/clustering_work.h"
#include "reduction/core/nearest_centre.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace reduction {

KMeansAccumulators::KMeansAccumulators(int threadCount, int capacity, int variableCount)
    : m_counts(static_cast<std::size_t>(threadCount) * capacity, 0) {
    m_sums.reserve(threadCount);
    for (int t = 0; t < threadCount; ++t)
        m_sums.emplace_back(capacity, variableCount);
}

namespace {

constexpr int kTileRows = 64; // rows whose nearest centres are searched together

/// One assignment pass: every row gets its segment and distance, and each thread sums the rows
/// and counts of its segments. Each thread walks the rows the static schedule gives it, in tiles:
/// first every row's distance to its own centre, then the nearest centre of the tile's rows that
/// search them all, then the sums in row order (so they are those of a row-by-row loop). Returns
/// the potential; sets the thread maxima, the team size and how many rows changed segment.
template <class Distance>
double assignRows(ClusteringWork &work, KMeansAccumulators &accumulators,
                  const NearestCentreSearch &search, bool searchAll, int &teamSize,
                  long long &changedRows, Distance distance) {
    const FloatRows &rows = work.rows;
    const int nVariables = rows.variableCount;
    const int count = work.count;
    const CentreMatrix &centres = work.centres;
    double *distances = work.distances.data();
    int *segments = work.segments.data();
    double *maxima = work.threadMaxima.data();
    double *threadSums = work.threadSums.data();
    work.clearThreadResults();
    long long changed = 0;
#pragma omp parallel num_threads(accumulators.threadCount()) reduction(+ : changed)
    {
        const int thread = omp_get_thread_num();
        const int team = omp_get_num_threads();
        if (thread == 0)
            teamSize = team;
        CentreMatrix &sums = accumulators.sums(thread);
        int *counts = accumulators.counts(thread, count);
        sums.clearRows(count);
        std::fill(counts, counts + count, 0);
        double potential = 0.0;
        double largest = 0.0;
        double tileDistances[kTileRows];
        const float *searching[kTileRows];
        int searchingAt[kTileRows]; // their places in the tile
        int nearest[kTileRows];
        double nearestDistances[kTileRows];
        const neighbours::ThreadShare<int> share = work.share(team, thread);
        for (int first = share.begin; first < share.end; first += kTileRows) {
            const int tile = std::min(kTileRows, share.end - first);
            int searchCount = 0;
            for (int i = 0; i < tile; ++i) {
                const int r = first + i;
                const double d = distance(nVariables, rows.rows[r], centres.row(segments[r]));
                tileDistances[i] = d;
                if (searchAll || d > distances[r]) {
                    searching[searchCount] = rows.rows[r];
                    searchingAt[searchCount++] = i;
                }
            }
            search.search(searching, searchCount, nearest, nearestDistances);
            // A row whose distances are all NaN or infinite keeps its centre, so its distance
            // still is the one to the centre it is counted with.
            for (int s = 0; s < searchCount; ++s) {
                if (nearest[s] >= 0) {
                    changed += segments[first + searchingAt[s]] != nearest[s] ? 1 : 0;
                    segments[first + searchingAt[s]] = nearest[s];
                    tileDistances[searchingAt[s]] = nearestDistances[s];
                }
            }
            for (int i = 0; i < tile; ++i) {
                const int r = first + i;
                const float *row = rows.rows[r];
                const int segment = segments[r];
                const double d = tileDistances[i];
                distances[r] = d;
                potential += d;
                ++counts[segment];
                float *sum = sums.row(segment);
                for (int j = 0; j < nVariables; ++j)
                    sum[j] += row[j];
                largest = std::max(largest, d);
            }
        }
        maxima[thread] = largest;
        threadSums[thread] = potential;
    }
    changedRows = changed;
    return work.sumOfThreadSums();
}

/// Across ranks: every thread's sums and counts added into thread 0's of rank 0, thread after
/// thread and rank after rank, as one process adds its threads' (the counts exactly); then the
/// means, on every rank alike.
void computeMeansAcrossRanks(ClusteringWork &work, KMeansAccumulators &accumulators, int teamSize) {
    const int count = work.count;
    const int nVariables = work.rows.variableCount;
    CentreMatrix &means = accumulators.sums(0);
    const std::size_t rowFloats = std::size_t(means.stride());
    const std::size_t sumBytes = std::size_t(count) * rowFloats * sizeof(float);
    // The running sums, then the counts as 32-bit integers, passed from rank to rank.
    std::vector<char> running(sumBytes + std::size_t(count) * sizeof(int));
    work.ranks.inRankOrder(running.data(), running.size(), [&](void *value) {
        float *sums = static_cast<float *>(value);
        int *counts = reinterpret_cast<int *>(static_cast<char *>(value) + sumBytes);
        const bool first = work.ranks.rank() == 0;
#pragma omp parallel for schedule(static) num_threads(accumulators.threadCount())
        for (int c = 0; c < count; ++c) {
            float *mean = sums + std::size_t(c) * rowFloats;
            for (int t = 0; t < teamSize; ++t) {
                const float *sum = accumulators.sums(t).row(c);
                if (first && t == 0) {
                    std::copy(sum, sum + nVariables, mean);
                    counts[c] = accumulators.counts(0, count)[c];
                    continue;
                }
                for (int j = 0; j < nVariables; ++j)
                    mean[j] += sum[j];
                counts[c] += accumulators.counts(t, count)[c];
            }
        }
    });
    const float *sums = reinterpret_cast<const float *>(running.data());
    const int *counts = reinterpret_cast<const int *>(running.data() + sumBytes);
    for (int c = 0; c < count; ++c) {
        float *mean = means.row(c);
        std::copy(sums + std::size_t(c) * rowFloats, sums + std::size_t(c) * rowFloats + nVariables,
                  mean);
        if (counts[c] > 0) {
            const float scale = 1.0f / static_cast<float>(counts[c]);
            for (int j = 0; j < nVariables; ++j)
                mean[j] *= scale;
        }
    }
}

/// The line that says why the iterations of a retry ended, after done of at most nIter.
std::string stopLine(int done, int nIter, bool converged, long long changedRows) {
    const char *why = !converged || done == nIter ? "the limit nIter was reached"
                      : changedRows == 0          ? "no row changed segment"
                                         : "the potential fell by less than its threshold of 0.1%";
    return "  K-Means stopped after " + std::to_string(done) + " of at most "
           + std::to_string(nIter) + " iterations: " + why;
}

/// Adds the other threads' sums and counts into thread 0's and turns its sums into means.
void computeMeans(ClusteringWork &work, KMeansAccumulators &accumulators, int teamSize) {
    if (work.ranks.distributed()) {
        computeMeansAcrossRanks(work, accumulators, teamSize);
        return;
    }
    const int count = work.count;
    const int nVariables = work.rows.variableCount;
    CentreMatrix &means = accumulators.sums(0);
    int *counts = accumulators.counts(0, count);
    // Each centre is combined on its own, threads in ascending order, so the result does not depend
    // on how the centres are shared out.
#pragma omp parallel for schedule(static) num_threads(accumulators.threadCount())
    for (int c = 0; c < count; ++c) {
        float *mean = means.row(c);
        for (int t = 1; t < teamSize; ++t) {
            const float *sum = accumulators.sums(t).row(c);
            for (int j = 0; j < nVariables; ++j)
                mean[j] += sum[j];
            counts[c] += accumulators.counts(t, count)[c];
        }
        if (counts[c] > 0) {
            const float scale = 1.0f / static_cast<float>(counts[c]);
            for (int j = 0; j < nVariables; ++j)
                mean[j] *= scale;
        }
    }
}

} // namespace

Outcome runKMeans(ClusteringWork &work, KMeansAccumulators &accumulators, int retry,
                  double &previousPotential, RunControl &run) {
    run.log(kLogInformation, "Starting k-Means (Global Retry=" + std::to_string(retry)
                                 + ")(nRows in new dataset=" + std::to_string(work.count) + ")");
    // Every row is farther than -1 from any centre, so the first pass searches all of them.
    std::fill(work.distances.begin(), work.distances.end(), -1.0);

    const int nIter = work.settings.nIter;
    int threshold = nIter - 2;
    Outcome outcome = Outcome::Completed;
    bool moved = false;
    int done = 0;              // iterations run
    bool converged = false;    // ended by the potential, not the limit
    long long changedRows = 0; // of the last pass
    NearestCentreSearch search(work.settings.distance, work.rows.variableCount, work.count);
    neighbours::withDistanceType(work.settings.distance, [&](auto distance) {
        for (int iteration = 0; iteration < nIter; ++iteration) {
            if (!work.ranks.agree(run.running())) {
                outcome = Outcome::Stopped;
                return;
            }
            moved = true;
            int teamSize = 1;
            search.setCentres(work.centres, work.count);
            const double potential = assignRows(work, accumulators, search, iteration > threshold,
                                                teamSize, changedRows, distance);
            done = iteration + 1;
            // Across ranks every rank's threads take the shares their numbers give them: a team
            // smaller than asked would leave shares out.
            if (work.ranks.distributed()
                && !work.ranks.agree(teamSize == accumulators.threadCount())) {
                if (teamSize != accumulators.threadCount())
                    run.log(kLogError, "\nERROR only " + std::to_string(teamSize) + " of "
                                           + std::to_string(accumulators.threadCount())
                                           + " threads started; across ranks every thread is "
                                             "needed");
                outcome = Outcome::Stopped;
                return;
            }
            work.potential = potential;
            work.maxMyDist = work.largestThreadMaximum();
            computeMeans(work, accumulators, teamSize);
            // The means become the centres; the old centres are thread 0's next accumulator.
            work.centres.swap(accumulators.sums(0));
            run.log(kLogInformation, "  K-Means Iteration=" + std::to_string(iteration)
                                         + " - Potential=" + logNumber(potential)
                                         + " - Max_My_Dist=" + logNumber(work.maxMyDist));
            if (!(potential * 1.001 < previousPotential)) {
                if (iteration > threshold) {
                    converged = true;
                    break;
                }
                threshold = iteration - 2;
            }
            previousPotential = potential;
        }
    });
    if (outcome == Outcome::Completed && moved) {
        // The distances were measured against the centres of the last pass, not against the means
        // computed from it: those centres are the ones to publish with them.
        work.centres.swap(accumulators.sums(0));
        if (work.ranks.distributed()) {
            std::int64_t changed = changedRows; // this rank's rows only
            work.ranks.sumIntegers(&changed, 1);
            changedRows = changed;
        }
        // Said once, so a reader knows whether more iterations could have helped.
        run.log(kLogInformation, stopLine(done, nIter, converged, changedRows));
    }
    return outcome;
}

} // namespace reduction
