// SPDX-License-Identifier: LicenseRef-Koralith
// The thread count of the solver's parallel loops.
#pragma once

#include <omp.h>

namespace assignment {

/// requested when at least 1, else the OpenMP default (OMP_NUM_THREADS, or the processors the
/// process may run on).
inline int threadsFor(int requested) { return requested > 0 ? requested : omp_get_max_threads(); }

} // namespace assignment
