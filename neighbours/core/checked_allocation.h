// SPDX-License-Identifier: LicenseRef-Koralith
// Allocations that end the process when memory is not there, titled by whose memory it is.
#pragma once

#include "plugin/support/allocation.h"

#include <cstddef>

namespace neighbours {

/// Whose memory an allocation is; it titles the fatal stop when the memory is not there.
enum class MemoryOwner {
    Operator, ///< an operator's run state, such as its stored rows: checkAllocation, "ERROR"
    Kernel    ///< the kernel's own arrays: checkKernelAllocation, "Dataset Reduction"
};

/// bytes of uninitialised memory at a 16-byte boundary (release with std::free), in the pages
/// asked for (see allocateBytes); a failed allocation is the fatal stop of owner.
void *allocateOrStop(std::size_t bytes, MemoryOwner owner, Pages pages = Pages::Small);

} // namespace neighbours
