// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/exact_blocks.h"
#include "neighbours/core/processor_features.h"

namespace neighbours {

namespace {

// False too without the AVX2 build, so exactBlockWidth() never asks for blocks of 8 that nothing
// could search.
bool hasAvx2() {
#if defined(KORALITH_HAVE_EXACT_AVX2)
    return neighbours::processorHasAvx2();
#else
    return false;
#endif
}

} // namespace

int exactBlockWidth() { return hasAvx2() ? 8 : 4; }

void searchExactBlocks(const ExactJob &job, ExactQueries &queries) {
#if defined(KORALITH_HAVE_EXACT_AVX2)
    // The blocks' layout picks the build; the processor is not checked again here.
    if (job.blocks.width == 8) {
        exact_builds::searchAvx2(job, queries);
        return;
    }
#endif
    // Reads blocks as 4 wide, whatever their width says.
    exact_builds::searchPortable(job, queries);
}

} // namespace neighbours
