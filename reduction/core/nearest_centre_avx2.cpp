// SPDX-License-Identifier: LicenseRef-Koralith
// The nearest-centre search with eight centres a block, built for AVX2 (without fused
// multiply-add, which would change the distances' rounding).
#include "reduction/core/nearest_centre_blocks.h"
#include "reduction/core/nearest_centre_lanes.h"

namespace reduction {

void searchBlocksOfEight(const BlockSearch &job) { searchBlocks<8>(job); }

} // namespace reduction
