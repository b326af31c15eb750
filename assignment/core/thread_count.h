// SPDX-License-Identifier: LicenseRef-Koralith
// The thread count of the solver's parallel loops.
#pragma once

#include <omp.h>

namespace assignment {

/// requested when at least 1, else the OpenMP default (OMP_NUM_THREADS, or the processors the
/// process may run on).
inline int threadsFor(int requested) { return requested > 0 ? requested : omp_get_max_threads(); }

/// Fewer customers per thread than this cost more in starting and joining the threads than they
/// save (a pass over a thousand customers takes a few microseconds).
constexpr int kCustomersPerThread = 8192;

/// threadsFor(requested), but no more than one per kCustomersPerThread customers.
inline int threadsForCustomers(int customers, int requested) {
    const int most = customers / kCustomersPerThread;
    const int wanted = threadsFor(requested);
    return most < 1 ? 1 : (wanted < most ? wanted : most);
}

} // namespace assignment
