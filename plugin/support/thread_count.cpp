// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/support/thread_count.h"

#include <omp.h>

namespace {

const int g_maximumThreads = omp_get_max_threads();

} // namespace

int runThreadCount(int limit) {
    return limit >= 1 && limit < g_maximumThreads ? limit : g_maximumThreads;
}

int prepareRunThreads(int limit) {
    omp_set_max_active_levels(1);
    return runThreadCount(limit);
}
