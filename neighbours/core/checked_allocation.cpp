// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/checked_allocation.h"

#include "plugin/support/allocation.h"

#include <cstdlib>

namespace neighbours {

void *allocateOrStop(std::size_t bytes, MemoryOwner owner, Pages pages) {
    void *memory = allocateBytes(bytes, pages);
    if (memory)
        return memory;
    if (owner == MemoryOwner::Kernel)
        checkKernelAllocation(memory);
    else
        checkAllocation(memory);
    return nullptr; // not reached: the checks end the process
}

} // namespace neighbours
