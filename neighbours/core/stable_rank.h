// SPDX-License-Identifier: LicenseRef-Koralith
// The entry at one place of a stable ascending sort, without sorting.
#pragma once

namespace neighbours {

/// The index i whose key the stable ascending sort of keys[0..n) (NaN after everything, as the
/// host's sorts order them) puts at place position: among the keys equal to the one there, the
/// (position - number of smaller keys)-th in index order. O(n) on average by selection, where the
/// sort takes O(n log n). scratch holds n doubles; keys are only read. position in [0, n).
int indexAtStableRank(const double *keys, int n, int position, double *scratch);

} // namespace neighbours
