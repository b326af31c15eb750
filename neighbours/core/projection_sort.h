// SPDX-License-Identifier: LicenseRef-Koralith
// The sort of an axis's projections, shared out among threads.
#pragma once

namespace neighbours {

/// What the host's sortDoubleInt(keys, values, 0, n) does, on up to `threads` threads: keys
/// ascending, values moved with them, equal keys in their input order, NaN after +infinity. The
/// same keys and values for any number of threads. One sort of a million projections took about
/// a tenth of a second on one thread, once per axis, while the rest of the build was shared out.
void sortProjections(double *keys, int *values, int n, int threads);

} // namespace neighbours
