// SPDX-License-Identifier: LicenseRef-Koralith
#include "checked_allocation.h"

#include "allocation.h"

#include <cstdlib>

namespace neighbours {

void *allocateOrStop(std::size_t bytes, MemoryOwner owner) {
    // aligned_alloc wants a size that is a multiple of the alignment, and never 0 here.
    const std::size_t rounded = bytes == 0 ? 16 : (bytes + 15) & ~std::size_t(15);
    void *memory = rounded >= bytes ? std::aligned_alloc(16, rounded) : nullptr;
    if (memory)
        return memory;
    if (owner == MemoryOwner::Kernel)
        checkKernelAllocation(memory);
    else
        checkAllocation(memory);
    return nullptr; // not reached: the checks end the process
}

} // namespace neighbours
