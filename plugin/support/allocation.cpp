// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/support/allocation.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>

namespace {
std::atomic<FatalMessageHandler> g_handler{nullptr};
}

void setFatalMessageHandler(FatalMessageHandler handler) { g_handler.store(handler); }

void fatalStop(const char *title, const char *text) {
    if (FatalMessageHandler handler = g_handler.load())
        handler(title, text);
    else
        std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
    // At once: no destructors, no saving. Whatever state the process is in cannot be trusted.
    std::_Exit(kFatalExitCode);
}

void checkAllocation(const void *memory) {
    if (!memory)
        fatalStop("ERROR", "Memory Allocation Error: Aborting...");
}

void checkKernelAllocation(const void *memory) {
    if (!memory)
        fatalStop("Dataset Reduction",
                  "Memory Allocation Error: population size or number of variables\nAborting...");
}

void *allocateBytes(std::size_t bytes, Pages pages) {
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (pages == Pages::Huge && bytes >= kHugePage) {
        const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        void *memory = rounded >= bytes ? std::aligned_alloc(kHugePage, rounded) : nullptr;
#ifdef MADV_HUGEPAGE
        if (memory)
            madvise(memory, rounded, MADV_HUGEPAGE); // a hint: the block works without it
#endif
        return memory;
    }
    // aligned_alloc wants a size that is a multiple of the alignment, and never 0 here.
    const std::size_t rounded = bytes == 0 ? 16 : (bytes + 15) & ~std::size_t(15);
    return rounded >= bytes ? std::aligned_alloc(16, rounded) : nullptr;
}

void *alignedAlloc(unsigned size) { return allocateBytes(size, Pages::Small); }

void alignedFree(void *memory) { std::free(memory); }
