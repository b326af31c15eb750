// SPDX-License-Identifier: LicenseRef-Koralith
// One search of nearest centres over centre blocks, and the builds of it for each instruction set.
#pragma once

#include "neighbours/core/distance_kind.h"

namespace reduction {

/// Rows to search against blockCount blocks of W centres each (W the width of the build that
/// runs it): block b holds variable j of its centres at blocks[(b × variableCount + j) × W + lane],
/// lanes past the last centre NaN. Results as NearestCentreSearch::search gives them.
struct BlockSearch {
    neighbours::DistanceKind kind; ///< "L2", "L1" or a mixture
    double weightMean;             ///< the mixture's weights
    double weightLargest;
    int variableCount;
    const float *blocks;
    int blockCount;
    const float *const *rows;
    int rowCount;
    int *nearest;
    double *distances;
};

/// Four centres a block, with the compiler's vectors for the target the project is built for.
void searchBlocksOfFour(const BlockSearch &job);

#if defined(KORALITH_HAVE_CENTRES_AVX2)
/// Eight centres a block, built for AVX2; only where the processor has it.
void searchBlocksOfEight(const BlockSearch &job);
#endif

} // namespace reduction
