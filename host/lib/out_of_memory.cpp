// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/lib/out_of_memory.h"

#include <cstdio>
#include <cstdlib>

// Wraps malloc and realloc so that callers get memory or the process ends, with no null to check
// for.
void hostOutOfMemory() {
    std::fputs("Memory Allocation Error: Aborting...\n", stderr);
    std::_Exit(99);
}

void *hostAllocate(std::size_t size) {
    // malloc(0) may return null, which would pass for a failure.
    void *memory = std::malloc(size ? size : 1);
    if (!memory)
        hostOutOfMemory();
    return memory;
}

void *hostReallocate(void *memory, std::size_t size) {
    void *grown = std::realloc(memory, size ? size : 1);
    if (!grown)
        hostOutOfMemory();
    return grown;
}
