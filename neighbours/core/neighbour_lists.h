// SPDX-License-Identifier: LicenseRef-Koralith
// The k nearest neighbours of every row, found in parallel with the single-row query.
#pragma once

#include "neighbour_index.h"
#include "row_flags.h"

class RunControl;

namespace neighbours {

/// The result of computeNeighbourLists, in one allocation of 12 × n × k + 17 × n bytes: the
/// distances (n × k doubles), the n distance row pointers, the n neighbour row pointers, the
/// neighbour numbers (n × k ints) and the n counts. Row i's entries are distances[i][0..k) and
/// neighbours[i][0..k), nearest first; the first counts[i] of them are filled, the distances past
/// them hold 1e300. The owner releases the lists with freeNeighbourLists.
struct NeighbourLists {
    double **distances = nullptr;
    int **neighbours = nullptr;
    unsigned char *counts = nullptr;
    int rowCount = 0;
    int k = 0;
    /// Distance computations made by the whole search (for benchmarks).
    long long distanceEvaluations = 0;
};

/// Frees the allocation and empties lists; harmless on empty lists.
void freeNeighbourLists(NeighbourLists &lists);

/// Runs findNeighbours for every row of index, over all threads of the current OpenMP team size,
/// and fills lists (its pointers are set before the search starts; lists must be empty). The rows
/// below ⌊0.8 × n⌋ are searched first, then the others; within each part the rows go in order of
/// the first projection, in chunks that the threads share out as they become free. Results do
/// not depend on the thread count or on which thread searched a row.
///
/// - n is the index's row count; k is 1 to 255 (the counts are bytes); the k nearest of every row
///   are wanted at a distance strictly above minimumDistance, compared with the index's function's
///   value (so squared for "L2").
/// - from, when given, selects the rows that get neighbours (count 0 for the others); to, when
///   given, selects the rows that may be neighbours. Both are indexed by row number, n entries.
/// - higherIndexOnly keeps only neighbours with a higher number than the row. Without it, "L2"
///   distances come back as true Euclidean distances; with it they stay squared. The other
///   distances come back as computed.
/// - distanceDefinition selects the distance of the square-root rule and must be the index's
///   definition; seed seeds the process generator (the search itself draws nothing).
/// - run is polled for a stop (rows not yet searched then keep count 0) and gets the log lines
///   "Starting Distance Computations", "   Distances i/n computed" every 10000 rows and
///   "Potential=p" (the sum of every searched row's nearest distance), and completion 10 at every
///   progress line.
void computeNeighbourLists(int n, int distanceDefinition, int seed, int k, double minimumDistance,
                           const RowFlags *from, const RowFlags *to, RunControl &run,
                           const NeighbourIndex &index, bool higherIndexOnly,
                           NeighbourLists &lists);

} // namespace neighbours
