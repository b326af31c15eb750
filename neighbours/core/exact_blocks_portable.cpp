// SPDX-License-Identifier: LicenseRef-Koralith
// The exact search over blocks of four points, with the vectors of the target the project is
// built for.
#include "neighbours/core/exact_lanes.h"

namespace neighbours {
namespace exact_builds {

void searchPortable(const ExactJob &job, ExactQueries &queries) { searchBlocks<4>(job, queries); }

} // namespace exact_builds
} // namespace neighbours
