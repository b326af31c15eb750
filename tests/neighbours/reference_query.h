// SPDX-License-Identifier: LicenseRef-Koralith
// The query over several axes as a plain loop, one row at a time: the oracle of the scan's fast
// paths.
#pragma once

#include "neighbours/core/neighbour_index.h"

#include <vector>

namespace neighbours_test {

struct ReferenceAnswer {
    std::vector<int> rows; // nearest first
    std::vector<double> distances;
    bool reachedLimit = false;
};

/// findNeighbours on an index of two or more axes, written as the algorithm reads: the 2 × M
/// fronts in the cursor heap, a set of the rows met, and every row met weighed alone, with no row
/// window, block of distances or walk a word at a time. excluded (one entry a row, or empty) holds
/// the rows outside the `to` filter. A scan that takes other ways to the rows must weigh the same
/// rows in the same order, and so find what this finds, down to the order of ties.
ReferenceAnswer referenceQuery(const neighbours::NeighbourIndex &index,
                               const std::vector<char> &excluded, int r, int k,
                               double minimumDistance, bool higherIndexOnly);

} // namespace neighbours_test
