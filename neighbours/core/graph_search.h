// SPDX-License-Identifier: LicenseRef-Koralith
// The approximate search for many variables: every row's nearest rows through a neighbour graph
// of the candidate rows, built by neighbour descent and then searched from each row.
#pragma once

#include "neighbours/core/distance.h"
#include "neighbours/core/neighbour_lists.h"

class RunControl;

namespace neighbours {

/// How the graph is built and searched; 0 takes the default. The defaults measure what the rows
/// need: the pool is raised until the search finds recallTarget (0.995) of the exact k nearest of
/// about calibrationRows (500) sampled rows, and while that takes a pool above 4 times the degree
/// (rows that fill many dimensions), the graph grows to twice its degree first (to 4 times the
/// first degree at most). A degree or a pool given is kept as it is.
struct GraphSearchTuning {
    int degree = 0;     ///< neighbours a candidate row keeps in the graph (first: k + 10)
    int poolSize = 0;   ///< nearest rows a search keeps going from
    int treeCount = 0;  ///< trees of random splits the graph starts from (8)
    int leafSize = 0;   ///< rows of a leaf (the degree + 8)
    int sampleSize = 0; ///< neighbours joined per round of the build (the degree, 48 at most)
    int calibrationRows = 0;
    double recallTarget = 0;
};

/// What the graph search did (for benchmarks).
struct GraphSearchOutcome {
    int candidateRows = 0;
    int degree = 0;
    int rounds = 0;                  ///< rounds of neighbour descent
    int poolSize = 0;                ///< the search's pool
    long long buildEvaluations = 0;  ///< distances weighed to build the graph
    long long searchEvaluations = 0; ///< and to search it (with the calibration)
};

/// Bytes the graph search over rowCount rows with k neighbours and threadCount threads takes at
/// most beside the rows, its graph grown to the largest degree the default tuning allows: what a
/// run checks against the machine's memory first.
double graphSearchBytes(long long rowCount, int k, int threadCount);

/// The k nearest rows of every row of rows[0..rowCount) (nVariables floats each) under distance,
/// into lists (empty; its pointers are set first, as computeNeighbourLists sets them), with the
/// same rules: only the rows of settings.from get neighbours (the others count 0), only the rows
/// of settings.to are neighbours, never the row itself, never a row at settings.minimumDistance or
/// nearer (compared with the distance's own value, squared for "L2"); nearest first, rows at the
/// same distance by row number; the distances are the distance's values, "L2" written as its
/// square root. settings.higherIndexOnly is not read (only KNN's search comes here).
///
/// The search is approximate: a graph of each candidate row's nearest candidates is built by
/// neighbour descent from trees of random splits, then each row's nearest are searched for in the
/// graph, from its own graph neighbours (or, for a row that is no candidate, from the leaves it
/// falls in), with the pool and degree measured as GraphSearchTuning says. Draws two numbers from
/// the process generator, on the calling thread; every other choice follows from them, so the lists
/// are the same for every thread count.
///
/// run is polled for a stop (rows not yet searched keep count 0) and gets "Starting Distance
/// Computations", a line on the graph, "   Distances i/n computed" every 10000 rows searched and
/// "Potential=p" (the sum of every searched row's nearest distance, in row order).
GraphSearchOutcome computeGraphNeighbourLists(const float *const *rows, int rowCount,
                                              int nVariables, const Distance &distance,
                                              const NeighbourListSettings &settings,
                                              RunControl &run, NeighbourLists &lists,
                                              const GraphSearchTuning &tuning = {});

} // namespace neighbours
