// SPDX-License-Identifier: LicenseRef-Koralith
// The nearest-centre search with four centres a block, for any target.
#include "reduction/core/nearest_centre_blocks.h"
#include "reduction/core/nearest_centre_lanes.h"

namespace reduction {

void searchBlocksOfFour(const BlockSearch &job) { searchBlocks<4>(job); }

} // namespace reduction
