// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/shared_parameters.h"

// Help texts that threadLimitParameter and blockSizeParameter attach to their records, so
// operators built with them share one wording.
const char kThreadLimitHelp[]
    = "The largest number of threads; below 1, or above the OpenMP maximum, uses that maximum\n"
      "(every core unless OMP_NUM_THREADS says otherwise).";

const char kBlockSizeHelp[]
    = "Input rows per storage block: memory is taken block by block as rows come.";
