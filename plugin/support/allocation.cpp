// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/support/allocation.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>

namespace {

std::atomic<FatalMessageHandler> g_handler{nullptr};
std::atomic<AllocationHook *> g_hook{nullptr};

bool refusedByHook(AllocationHook *hook, std::size_t size) { return hook && !hook->allows(size); }

void *allocateFromSystem(std::size_t size, Pages pages) {
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    if (pages == Pages::Huge && size >= kHugePage) {
        const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        void *memory = rounded >= size ? std::aligned_alloc(kHugePage, rounded) : nullptr;
#ifdef MADV_HUGEPAGE
        if (memory)
            madvise(memory, rounded, MADV_HUGEPAGE); // a hint: the block works without it
#endif
        return memory;
    }
    // aligned_alloc wants a size that is a multiple of the alignment, and never 0 here.
    const std::size_t rounded = size == 0 ? 16 : (size + 15) & ~std::size_t(15);
    return rounded >= size ? std::aligned_alloc(16, rounded) : nullptr;
}

} // namespace

void setFatalMessageHandler(FatalMessageHandler handler) { g_handler.store(handler); }

void setAllocationHook(AllocationHook *hook) { g_hook.store(hook); }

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

void stopForMemory(MemoryOwner owner) {
    if (owner == MemoryOwner::Kernel)
        checkKernelAllocation(nullptr);
    checkAllocation(nullptr);
    std::_Exit(kFatalExitCode); // not reached: the checks end the process
}

void *alignedAlloc(std::size_t size, Pages pages) {
    AllocationHook *hook = g_hook.load();
    if (refusedByHook(hook, size))
        return nullptr;
    void *memory = allocateFromSystem(size, pages);
    if (hook && memory)
        hook->allocated(memory, size);
    return memory;
}

void alignedFree(void *memory) {
    if (AllocationHook *hook = g_hook.load(); hook && memory)
        hook->released(memory);
    std::free(memory);
}

void *allocateOrStop(std::size_t bytes, MemoryOwner owner, Pages pages) {
    void *memory = alignedAlloc(bytes, pages);
    if (!memory)
        stopForMemory(owner);
    return memory;
}

void *reallocateOrStop(void *memory, std::size_t bytes, MemoryOwner owner) {
    AllocationHook *hook = g_hook.load();
    // realloc(p, 0) may free the block and give null: one byte keeps null meaning failure.
    const std::size_t size = bytes == 0 ? 1 : bytes;
    if (refusedByHook(hook, size))
        stopForMemory(owner);
    // The old block ends here, moved or not; a failed reallocation ends the process.
    if (hook && memory)
        hook->released(memory);
    void *grown = std::realloc(memory, size);
    if (!grown)
        stopForMemory(owner);
    if (hook)
        hook->allocated(grown, size);
    return grown;
}
