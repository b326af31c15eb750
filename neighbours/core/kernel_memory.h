// SPDX-License-Identifier: LicenseRef-Koralith
// The kernel's allocations, which end the process when memory is not there.
#pragma once

#include "allocation.h"

#include <cstdlib>

namespace neighbours {

/// bytes of uninitialised memory from malloc (release with std::free); a failed allocation is the
/// fatal stop of checkKernelAllocation.
inline void *allocateKernelMemory(std::size_t bytes) {
    void *memory = std::malloc(bytes > 0 ? bytes : 1);
    // Only a null pointer goes to the check: handed fresh memory through its const pointer, the
    // compiler would take the check for a reader of uninitialised bytes.
    if (!memory)
        checkKernelAllocation(memory);
    return memory;
}

} // namespace neighbours
