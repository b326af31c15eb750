// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/exact_blocks.h"

namespace neighbours {

namespace {

bool hasAvx2() {
#if defined(KORALITH_HAVE_EXACT_AVX2)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

} // namespace

int exactBlockWidth() { return hasAvx2() ? 8 : 4; }

void searchExactBlocks(const ExactJob &job, ExactQueries &queries) {
#if defined(KORALITH_HAVE_EXACT_AVX2)
    if (job.blocks.width == 8) {
        exact_builds::searchAvx2(job, queries);
        return;
    }
#endif
    exact_builds::searchPortable(job, queries);
}

} // namespace neighbours
