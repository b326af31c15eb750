// SPDX-License-Identifier: LicenseRef-Koralith
// How many threads a loop over the customers uses.
#pragma once

#include "plugin/support/thread_count.h"

#include <algorithm>

namespace assignment {

/// Fewer customers per thread than this cost more in starting and joining the threads than they
/// save (a pass over a thousand customers takes a few microseconds).
constexpr int kCustomersPerThread = 8192;

/// The run's threads for limit (runThreadCount: below 1, the OpenMP maximum), but no more than one
/// per kCustomersPerThread customers.
inline int threadsForCustomers(int customers, int limit) {
    return std::max(1, std::min(runThreadCount(limit), customers / kCustomersPerThread));
}

} // namespace assignment
