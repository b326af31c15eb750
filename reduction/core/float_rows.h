// SPDX-License-Identifier: LicenseRef-Koralith
// The input rows as the reduction algorithms see them.
#pragma once

namespace reduction {

/// count pointers to rows of variableCount 32-bit floats, numbered by their position in the array,
/// as the kernel's row storage keeps them: every row starts on a 16-byte boundary and is padded to
/// a multiple of 4 floats; the padding is never read. The rows belong to the caller and must not
/// change while an algorithm runs.
struct FloatRows {
    const float *const *rows = nullptr;
    int count = 0;
    int variableCount = 0;
};

/// The end state of an algorithm: it ran to its end, or the run was stopped and there is no result.
enum class Outcome { Completed, Stopped };

} // namespace reduction
