// SPDX-License-Identifier: LicenseRef-Koralith
// The sort of an axis's projections, shared out among threads.
#pragma once

#include <cstddef>

namespace neighbours {

/// Bytes of work area that sortProjections needs for n keys.
std::size_t projectionSortBytes(std::size_t n);

/// What the host's sortDoubleInt(keys, values, 0, n) does, on up to `threads` threads: keys
/// ascending, values moved with them, equal keys in their input order, NaN after +infinity. The
/// same keys and values for any number of threads. One sort of a million projections took about
/// a tenth of a second on one thread, once per axis, while the rest of the build was shared out.
/// workArea holds projectionSortBytes(n) bytes, aligned to 8, kept by the caller from one axis
/// to the next: allocated and freed for every axis, blocks of that size stayed in the allocator's
/// heaps after the build.
void sortProjections(double *keys, int *values, int n, int threads, void *workArea);

} // namespace neighbours
