// SPDX-License-Identifier: LicenseRef-Koralith
// The entry at one place of a stable ascending sort, without sorting.
#pragma once

namespace neighbours {

/// The index i whose key the stable ascending sort of keys[0..n) (-0 equal to +0, NaN after
/// everything, as the host's sorts order them) puts at place position: among the keys equal to
/// the one there, the (position - number of smaller keys)-th in index order. By selection on the
/// keys' bits, a digit at a time from the top, each pass over the keys shared among up to
/// `threads` threads: O(n), where the sort takes O(n log n), and the same index for any number of
/// threads. keys are only read. position in [0, n).
int indexAtStableRank(const double *keys, int n, int position, int threads);

} // namespace neighbours
