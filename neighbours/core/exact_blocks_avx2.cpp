// SPDX-License-Identifier: LicenseRef-Koralith
// The exact search over blocks of eight points, built for AVX2 (chosen at run time).
#include "neighbours/core/exact_lanes.h"

namespace neighbours {
namespace exact_builds {

void searchAvx2(const ExactJob &job, ExactQueries &queries) { searchBlocks<8>(job, queries); }

} // namespace exact_builds
} // namespace neighbours
