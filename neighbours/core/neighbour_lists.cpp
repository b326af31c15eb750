// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbour_lists.h"

#include "kernel_memory.h"
#include "random.h"
#include "run_control.h"

#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

namespace neighbours {

namespace {

constexpr int kProgressEvery = 10000;

// Lays the lists out in block: distances, distance row pointers, neighbour row pointers,
// neighbour numbers, counts.
void layOut(void *block, int n, int k, NeighbourLists &lists) {
    double *distances = static_cast<double *>(block);
    double **distanceRows = reinterpret_cast<double **>(distances + std::size_t(n) * k);
    int **neighbourRows = reinterpret_cast<int **>(distanceRows + n);
    int *numbers = reinterpret_cast<int *>(neighbourRows + n);
    unsigned char *counts = reinterpret_cast<unsigned char *>(numbers + std::size_t(n) * k);
    for (int i = 0; i < n; ++i) {
        distanceRows[i] = distances + std::size_t(i) * k;
        neighbourRows[i] = numbers + std::size_t(i) * k;
        counts[i] = 0;
    }
    lists.distances = distanceRows;
    lists.neighbours = neighbourRows;
    lists.counts = counts;
    lists.rowCount = n;
    lists.k = k;
    lists.distanceEvaluations = 0;
}

} // namespace

void freeNeighbourLists(NeighbourLists &lists) {
    if (lists.distances) {
        // The block starts with the distances, which the distance row pointers follow.
        std::free(reinterpret_cast<double *>(lists.distances)
                  - std::size_t(lists.rowCount) * lists.k);
    }
    lists = NeighbourLists();
}

void computeNeighbourLists(int n, int distanceDefinition, int seed, int k, double minimumDistance,
                           const RowFlags *from, const RowFlags *to, RunControl &run,
                           const NeighbourIndex &index, bool higherIndexOnly,
                           NeighbourLists &lists) {
    const DistanceFunction f = distanceFunctionFor(distanceDefinition);
    const bool euclideanRoots = f == distanceL2Squared;
    seedRandom(seed);

    const std::size_t bytes = 12 * std::size_t(n) * k + 17 * std::size_t(n);
    void *block = allocateKernelMemory(bytes);
    layOut(block, n, k, lists);

    run.log(3, "Starting Distance Computations");
    double potential = 0;
    std::atomic<int> processed{0};
    std::atomic<bool> stop{false};
    std::atomic<long long> evaluations{0};
    const int split = int(0.8 * n);
    // Queries walk the rows in the order of the first projection, so that consecutive queries of
    // a thread scan nearly the same rows and find them in cache; which thread searches which row
    // still follows the contiguous static shares, and no result depends on the order.
    const bool projectionOrder = index.activeCount() == n && n > 0;
    const int *projectionRows = n > 0 ? index.orderedRows(0) : nullptr;

#pragma omp parallel reduction(+ : potential)
    {
        NeighbourQuery query(index);
        if (projectionOrder)
            query.keepRowWindow();
        if (to) {
            for (int i = n - 1; i >= 0; --i) {
                if (!to->selected(i))
                    query.exclude(i);
            }
        }
        const int threads = omp_get_num_threads();
        const int thread = omp_get_thread_num();
        double partial = 0;

        auto searchRow = [&](int i) {
            if (stop.load(std::memory_order_relaxed))
                return;
            if (from && !from->selected(i))
                return;
            if (!run.running())
                stop.store(true, std::memory_order_relaxed); // this row is still searched
            const int found = findNeighbours(query, i, k, lists.neighbours[i], lists.distances[i],
                                             minimumDistance, higherIndexOnly);
            lists.counts[i] = static_cast<unsigned char>(found);
            if (found != 0) {
                const double nearest = lists.distances[i][0];
                partial += euclideanRoots ? std::sqrt(nearest) : nearest;
            }
            const int done = processed.fetch_add(1) + 1;
            if (done % kProgressEvery == 0) {
                run.log(3, "   Distances " + std::to_string(done) + "/" + std::to_string(n)
                               + " computed");
                run.setCompletion(10);
            }
        };
        // This thread's contiguous share of [begin, end), as a static schedule deals it out.
        auto searchShare = [&](int begin, int end) {
            const long long length = end - begin;
            const int first = begin + int(length * thread / threads);
            const int last = begin + int(length * (thread + 1) / threads);
            if (projectionOrder) {
                for (int pos = 0; pos < n; ++pos) {
                    const int i = projectionRows[pos];
                    if (i >= first && i < last)
                        searchRow(i);
                }
            } else {
                for (int i = first; i < last; ++i)
                    searchRow(i);
            }
        };
        searchShare(0, split);
#pragma omp barrier
        searchShare(split, n);
#pragma omp barrier
        if (euclideanRoots && !higherIndexOnly) {
#pragma omp for schedule(static)
            for (int i = 0; i < n; ++i) {
                double *distances = lists.distances[i];
                for (int j = 0; j < lists.counts[i]; ++j)
                    distances[j] = std::sqrt(distances[j]);
            }
        }
        evaluations += query.distanceEvaluations();
        potential += partial;
    }
    lists.distanceEvaluations = evaluations.load();
    run.log(3, "Potential=" + logNumber(potential));
}

} // namespace neighbours
