// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/neighbour_lists.h"

#include "neighbours/core/neighbour_query.h"
#include "plugin/support/allocation.h"
#include "plugin/support/collectives.h"
#include "plugin/support/run_control.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace neighbours {
namespace {

// Queries are handed out in chunks of consecutive positions of the first projection. With
// several axes a chunk is a stretch of the row windows, as long as each thread still takes
// several chunks.
int chunkPositions(long long n, int threadCount, int stretch) {
    return int(std::max<long long>(4096, std::min<long long>(stretch, n / (8LL * threadCount))));
}

} // namespace

double neighbourSearchBytes(long long n, long long axisCount, int k, int threadCount,
                            bool earthDistance) {
    const double rows = double(n), axes = double(axisCount);
    const double threads = double(std::max(threadCount, 1));
    const double words = std::ceil(rows / 64); // of a bit a row
    // The axes with their highest row per word, the active rows, the Earth distance's points with
    // their pointers and their storage's list of blocks.
    const double index = 12 * rows * axes + 24 * axes + 4 * axes * words + 8 * words
                         + (earthDistance ? 40 * rows + 64 : 0);
    // The build's scratch, freed before the queries.
    const double build = double(NeighbourIndex::buildScratchBytes(std::size_t(std::max(n, 0LL))));
    // Each thread's query (visited list, flags, heap and fronts), its result slots and a chunk's
    // rows (at most the longest stretch).
    const int stretch = axisCount >= 2 ? NeighbourQuery::kLongestRowWindowStretch : 0;
    const double chunk = chunkPositions(n, std::max(threadCount, 1), stretch);
    const double queries
        = threads * (4 * (rows + 1) + 8 * words + 48 * axes + 12 * (k + 1.0) + 4 * chunk);
    const double lists = 12 * rows * k + 17 * rows;
    return index + std::max(build, queries + lists);
}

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
    lists.searchedRows = 0;
    lists.rowsAtCandidateLimit = 0;
}

} // namespace

void allocateNeighbourLists(int n, int k, NeighbourLists &lists) {
    const std::size_t bytes = 12 * std::size_t(n) * k + 17 * std::size_t(n);
    // Written row by row in whatever order the search goes: at random.
    layOut(allocateOrStop(bytes, MemoryOwner::Kernel, Pages::Huge), n, k, lists);
}

void freeNeighbourLists(NeighbourLists &lists) {
    if (lists.distances) {
        // The block starts with the distances, which the distance row pointers follow.
        alignedFree(reinterpret_cast<double *>(lists.distances)
                    - std::size_t(lists.rowCount) * lists.k);
    }
    lists = NeighbourLists();
}

void computeNeighbourLists(const NeighbourIndex &index, const NeighbourListSettings &settings,
                           RunControl &run, NeighbourLists &lists) {
    const bool euclideanRoots = index.distance().writesSquareRoot() && !settings.squaredL2;
    const int n = index.rowCount();
    const int first = settings.rowCount < 0 ? 0 : settings.firstRow;
    const int searched = settings.rowCount < 0 ? n : settings.rowCount;
    const int k = std::max(settings.k, 0); // no room for a row's neighbours, and nothing found
    const double minimumDistance = settings.minimumDistance;
    const RowFlags *from = settings.from;
    const RowFlags *to = settings.to;
    const bool higherIndexOnly = settings.higherIndexOnly;
    allocateNeighbourLists(searched, k, lists);

    run.log(kLogInformation, "Starting Distance Computations");
    double potential = 0;
    // Apart on their own cache lines: every row reads the stop flag, and writes the counter.
    alignas(64) std::atomic<int> processed{0};
    alignas(64) std::atomic<bool> stop{false};
    alignas(64) std::atomic<long long> evaluations{0};
    alignas(64) std::atomic<int> atLimit{0};
    const int split = int(0.8 * n);
    // Queries go in the order of the first projection, in chunks of consecutive positions that
    // the threads take as they become free: consecutive queries of a thread then scan nearly the
    // same rows, which the query's row windows keep in cache (with several axes, in the order
    // they serve within a chunk), and a thread slowed down by anything else on the machine holds
    // nobody up. Each query's results are gathered in the thread's own
    // slots and copied to the lists at once, so threads never write to the same cache lines while
    // they search. No result depends on which thread searches which row, or when.
    const bool projectionOrder = index.activeCount() == n && n > 0;
    const int threads = std::max(settings.threadCount, 1);
    const int chunk = chunkPositions(n, threads, NeighbourQuery::rowWindowStretch(index));
    const int chunks = (n + chunk - 1) / chunk;

#pragma omp parallel num_threads(threads) reduction(+ : potential)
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
        // The thread's own result slots (a query's results go to the lists all at once), then a
        // chunk's rows in the order of its queries.
        void *slots = allocateOrStop((std::size_t(k) + 1) * (sizeof(double) + sizeof(int))
                                         + std::size_t(chunk) * sizeof(int),
                                     MemoryOwner::Kernel);
        double *foundDistances = static_cast<double *>(slots);
        int *foundRows = reinterpret_cast<int *>(foundDistances + k + 1);
        int *chunkRows = foundRows + k + 1;
        double partial = 0;
        int partialAtLimit = 0;

        auto searchRow = [&](int i) {
            if (stop.load(std::memory_order_relaxed))
                return;
            if (from && !from->selected(i))
                return;
            const int slot = i - first;
            if (!run.running())
                stop.store(true, std::memory_order_relaxed); // this row is still searched
            const int found = findNeighbours(query, i, k, foundRows, foundDistances,
                                             minimumDistance, higherIndexOnly);
            std::copy(foundDistances, foundDistances + k, lists.distances[slot]);
            std::copy(foundRows, foundRows + found, lists.neighbours[slot]);
            lists.counts[slot] = static_cast<unsigned char>(found);
            partialAtLimit += query.reachedCandidateLimit();
            if (found != 0)
                partial += euclideanRoots ? std::sqrt(foundDistances[0]) : foundDistances[0];
            const int done = processed.fetch_add(1) + 1;
            if (done % kProgressEvery == 0) {
                run.log(kLogInformation, "   Distances " + std::to_string(done) + "/"
                                             + std::to_string(searched) + " computed");
                run.setCompletion(10);
            }
        };
        // The rows [begin, end) of the part searched: first the 80 %, then the 20 % of the rows.
        auto searchRows = [&](int from80, int to80) {
            const int begin = std::max(from80, first);
            const int end = std::min(to80, first + searched);
            if (projectionOrder) {
#pragma omp for schedule(dynamic, 1)
                for (int c = 0; c < chunks; ++c) {
                    const int start = c * chunk;
                    const int count = std::min(n, start + chunk) - start;
                    query.orderForRowWindow(start, count, chunkRows);
                    for (int j = 0; j < count; ++j) {
                        const int i = chunkRows[j];
                        if (i >= begin && i < end)
                            searchRow(i);
                    }
                }
            } else {
#pragma omp for schedule(static)
                for (int i = begin; i < end; ++i)
                    searchRow(i);
            }
        };
        searchRows(0, split);
        searchRows(split, n);
        if (euclideanRoots && !higherIndexOnly) {
#pragma omp for schedule(static)
            for (int i = 0; i < searched; ++i) {
                double *distances = lists.distances[i];
                for (int j = 0; j < lists.counts[i]; ++j)
                    distances[j] = std::sqrt(distances[j]);
            }
        }
        alignedFree(slots);
        evaluations += query.distanceEvaluations();
        atLimit += partialAtLimit;
        potential += partial;
    }
    lists.distanceEvaluations = evaluations.load();
    lists.searchedRows = processed.load();
    lists.rowsAtCandidateLimit = atLimit.load();
    Collectives &ranks = run.ranks();
    if (ranks.distributed()) {
        std::int64_t counts[2] = {lists.searchedRows, lists.rowsAtCandidateLimit};
        ranks.sumIntegers(counts, 2);
        lists.searchedRows = int(counts[0]);
        lists.rowsAtCandidateLimit = int(counts[1]);
        potential = sumInRankOrder(ranks, &potential, 1);
    }
    run.log(kLogInformation, "Potential=" + logNumber(potential));
}

} // namespace neighbours
