// SPDX-License-Identifier: LicenseRef-Koralith
// Smart Centers: distance-weighted seeding that places centres until every row is close to one.
#pragma once

#include "reduction/core/float_rows.h"

class RunControl;

namespace reduction {

struct ClusteringWork;

/// Places up to work.capacity centres and leaves every row's distance to its nearest centre and
/// that centre in work, with the potential, Max_My_Dist and the count of centres placed. The first
/// centre is a uniformly drawn row; each further one is drawn with a probability proportional to
/// the row's distance (the best of smartRetry draws when that is at least 2). The phase ends early
/// when no row is left at a distance above 0, or once every row is nearer than maxDistance.
/// Returns Stopped when run stops between two centres.
Outcome placeSmartCenters(ClusteringWork &work, int retry, RunControl &run);

} // namespace reduction
