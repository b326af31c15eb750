// SPDX-License-Identifier: LicenseRef-Koralith
// Parameters that several operators have with one meaning: made once, placed in each table.
#pragma once

#include "plugin/frame/parameter_table.h"

extern const char kThreadLimitHelp[];
extern const char kBlockSizeHelp[];

/// ncpu, the largest number of threads a run uses (runThreadCount): -1 by default, the dialog's
/// box -1 to 99.
template <typename P> ParameterRecord<P> threadLimitParameter(int P::*member) {
    return ParameterRecord<P>::integer("ncpu", member, -1).dialog(-1, 99).help(kThreadLimitHelp);
}

/// blockSize, the input rows per block of the stored rows: 125000 by default, at least 1 or the
/// run is refused, the dialog's box from 10000 by dialogStep.
template <typename P> ParameterRecord<P> blockSizeParameter(int P::*member, int dialogStep) {
    return ParameterRecord<P>::integer("blockSize", member, 125000)
        .runAcceptsAtLeast(1, OutOfRange::Refused)
        .dialog(10000, 999999999, dialogStep)
        .help(kBlockSizeHelp);
}
