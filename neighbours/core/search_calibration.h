// SPDX-License-Identifier: LicenseRef-Koralith
// The pool a graph search needs, measured on sampled rows against their exact neighbours: rows of
// few effective dimensions need a small pool, rows that fill many dimensions a far larger one.
#pragma once

#include "neighbours/core/graph_walk.h"
#include "neighbours/core/kernel_array.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

namespace neighbours {

/// The rows a calibration judges by: each row's exact k-th nearest distance among the points
/// (HUGE_VAL when fewer than k points pass), and how many of its k nearest there are.
struct SampledRow {
    const float *row;
    int self; ///< the row's point, or -1
    double kth = HUGE_VAL;
    int neighbours = 0;
};

/// Each sampled row's exact k nearest among the graph's points, by weighing every point: its k-th
/// distance and how many there are. The rows are shared among threads; nothing depends on which.
template <class Dist>
void findExactNeighbours(const SearchGraph &graph, Dist distance, SampledRow *sample,
                         int sampleCount, int k, double minimumDistance, int threadCount) {
    const int points = graph.graph.pointCount();
#pragma omp parallel num_threads(std::max(threadCount, 1))
    {
        KernelArray<double> nearest(std::size_t(std::max(k, 1)));
#pragma omp for schedule(dynamic, 1)
        for (int s = 0; s < sampleCount; ++s) {
            SampledRow &row = sample[s];
            int count = 0;
            for (int q = 0; q < points; ++q) {
                if (q == row.self)
                    continue;
                const double d = distance(graph.nVariables, graph.points[q], row.row);
                if (d <= minimumDistance || (count == k && d >= nearest[std::size_t(k - 1)]))
                    continue;
                int at = count < k ? count++ : k - 1;
                for (; at > 0 && nearest[std::size_t(at - 1)] > d; --at)
                    nearest[std::size_t(at)] = nearest[std::size_t(at - 1)];
                nearest[std::size_t(at)] = d;
            }
            row.neighbours = count;
            row.kth = count == k ? nearest[std::size_t(k - 1)] : HUGE_VAL;
        }
    }
}

/// A pool size and the share of the sampled rows' exact neighbours the search found with it.
struct Calibration {
    int poolSize = 0;
    double recall = 1;
    bool reached = true; ///< whether the share reached the target
};

/// The smallest pool, from firstPool up by half at each step (largestPool at most), with which
/// the graph search finds at least `target` of the sampled rows' exact k nearest (ties count as
/// found; findExactNeighbours first). The same for every thread count.
template <class Dist>
Calibration calibratePool(const SearchGraph &graph, Dist distance, const SampledRow *sample,
                          int sampleCount, int k, double minimumDistance, int firstPool,
                          int largestPool, double target, int threadCount) {
    long long wanted = 0;
    for (int s = 0; s < sampleCount; ++s)
        wanted += sample[s].neighbours;
    Calibration calibration;
    for (int pool = std::min(firstPool, largestPool);;
         pool = std::min(largestPool, pool + std::max(1, pool / 2))) {
        long long found = 0;
#pragma omp parallel num_threads(std::max(threadCount, 1)) reduction(+ : found)
        {
            GraphWalk<Dist> walk(graph, distance, pool, minimumDistance);
#pragma omp for schedule(dynamic, 4)
            for (int s = 0; s < sampleCount; ++s) {
                const SearchPool &result = walk.search(sample[s].row, sample[s].self);
                const int count = std::min(k, result.size());
                for (int i = 0; i < count; ++i)
                    found += result.distance(i) <= sample[s].kth;
            }
        }
        calibration.poolSize = pool;
        calibration.recall = wanted > 0 ? double(found) / double(wanted) : 1.0;
        calibration.reached = calibration.recall >= target;
        if (calibration.reached || pool >= largestPool)
            return calibration;
    }
}

} // namespace neighbours
