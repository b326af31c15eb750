// SPDX-License-Identifier: LicenseRef-Koralith
// The k nearest neighbours of every row, found in parallel with the single-row query.
#pragma once

#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/row_flags.h"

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
    /// Rows searched, and of them the rows whose query ended at the index's candidate limit
    /// (their neighbours may be approximate).
    int searchedRows = 0;
    int rowsAtCandidateLimit = 0;
};

/// Makes the lists of n rows of k neighbours in lists (which must be empty): every count 0, the
/// distances unset. The fatal stop of checkKernelAllocation when the memory is not there.
void allocateNeighbourLists(int n, int k, NeighbourLists &lists);
/// Frees the allocation and empties lists; harmless on empty lists.
void freeNeighbourLists(NeighbourLists &lists);

/// What computeNeighbourLists looks for, and with how many threads. Filters are indexed by row
/// number, one entry per row of the index.
struct NeighbourListSettings {
    int k = 10; ///< neighbours per row, 1 to 255 (the counts are bytes)
    /// Neighbours lie strictly farther than this, compared with the value of the index's distance
    /// (so squared for "L2").
    double minimumDistance = -1;
    /// Rows that get neighbours (count 0 for the others); null: all.
    const RowFlags *from = nullptr;
    const RowFlags *to = nullptr; ///< rows that may be neighbours; null: all
    /// Only neighbours with a higher number than the row. Without it, "L2" distances come back as
    /// true Euclidean distances; with it they stay squared. The other distances come back as
    /// computed.
    bool higherIndexOnly = false;
    int threadCount = 1; ///< threads of the search (below 1: one)
    /// The rows searched, [firstRow, firstRow + rowCount) of the index (rowCount below 0: all of
    /// them), as one of several processes that share a run searches its part: the lists hold
    /// these rows only, row firstRow + j at entry j. Filters keep the index's row numbers.
    int firstRow = 0;
    int rowCount = -1;
    /// Leaves "L2" distances squared, as the index's distance gives them: for a caller that
    /// merges them with other lists before it takes their roots.
    bool squaredL2 = false;
};

/// Bytes that the index over n rows with axisCount axes (under the Earth distance when
/// earthDistance) takes at most: with its build's scratch, or later with the queries of
/// threadCount threads and the lists of k neighbours beside it, as their blocks ask the allocation
/// owner for them (huge pages may round a block up). What a run checks against the machine's
/// memory before it builds them.
double neighbourSearchBytes(long long n, long long axisCount, int k, int threadCount,
                            bool earthDistance = false);

/// Runs findNeighbours for every row of index with settings.threadCount threads, and fills lists
/// (its pointers are set before the search starts; lists must be empty). The rows below
/// ⌊0.8 × n⌋ are searched first, then the others; within each part the rows go in order of the
/// first projection, in chunks that the threads share out as they become free. Results do not
/// depend on the thread count or on which thread searched a row. The square-root rule applies
/// when the index's distance writes square roots ("L2"). Draws nothing from the process generator.
///
/// run is polled for a stop (rows not yet searched then keep count 0) and gets the log lines
/// "Starting Distance Computations", "   Distances i/n computed" every 10000 rows (n the rows
/// searched) and "Potential=p" (the sum of every searched row's nearest distance, over the ranks
/// of the run when several share it, each calling this for its part), and completion 10 at every
/// progress line.
void computeNeighbourLists(const NeighbourIndex &index, const NeighbourListSettings &settings,
                           RunControl &run, NeighbourLists &lists);

} // namespace neighbours
