// SPDX-License-Identifier: LicenseRef-Koralith
// The exact k nearest neighbours of every row, for all five distances.
#pragma once

#include "neighbours/core/distance.h"
#include "neighbours/core/neighbour_lists.h"

class RunControl;

namespace neighbours {

/// The rows an exact search reads: count pointers to rows of variableCount floats (16-byte
/// aligned, padded to 4 floats, as RowStorage keeps them), numbered by their place in the array.
struct RowSet {
    int variableCount = 0;
    int count = 0;
    const float *const *rows = nullptr;
};

/// The structure an exact search runs on: chosen from the rows (Measured), or as asked.
enum class ExactStructure {
    Measured,   ///< the tree when a sample of the queries shows that it pays, else the brute force
    Tree,       ///< a kd-tree over the candidates, each distance's bound from a node's box
    BruteForce, ///< every candidate against every query, in blocks that stay in cache
    MatrixProduct, ///< "L2" only: the brute force as a product of the queries and candidates
};

/// Bytes the exact search over rows takes at most beside the rows, with threadCount threads and
/// the lists of k neighbours: what a run checks against the machine's memory first.
double exactSearchBytes(const RowSet &rows, int k, int threadCount);

/// Fills lists (which must be empty) with the true k nearest rows of every row under distance,
/// with the settings' filters, minimum distance and higher-index rule, as computeNeighbourLists
/// reads them: row i gets, nearest first, the rows x != i that `to` selects whose distance
/// distance(variableCount, row x, row i) is strictly above the minimum distance. Of rows at the
/// same distance the lower row number comes first, at the k-th place too, so the lists are the
/// same for any thread count and any structure the search uses. Distances are the distance
/// function's own values, "L2" written as its square root unless higherIndexOnly, as
/// computeNeighbourLists writes them.
///
/// run is polled for a stop (rows not yet searched then keep count 0) and gets the lines
/// "Starting Distance Computations", "   Distances i/n computed" every 10000 rows and
/// "Potential=p" (the sum of every searched row's nearest distance, in row order), and before the
/// search one line that says which structure it runs on. Returns that structure.
ExactStructure computeExactNeighbourLists(const RowSet &rows, const Distance &distance,
                                          const NeighbourListSettings &settings, RunControl &run,
                                          NeighbourLists &lists,
                                          ExactStructure structure = ExactStructure::Measured);

} // namespace neighbours
