// SPDX-License-Identifier: LicenseRef-Koralith
// The one owner of allocation: 16-byte aligned blocks, and the fatal stop when memory is not there.
#pragma once

#include <cstddef>
#include <limits>
#include <new>

/// Whose memory a block is; it titles the fatal stop when the memory is not there.
enum class MemoryOwner {
    Operator, ///< an operator's own state, such as its stored rows: checkAllocation, "ERROR"
    Kernel    ///< the neighbour kernel's arrays: checkKernelAllocation, "Dataset Reduction"
};

/// The pages a block wants: small ones, or for a block of several megabytes whose every part is
/// used and read at random, huge ones (one address translation covers 2 MB, where small pages
/// made nearly every such read miss the translation cache too).
enum class Pages { Small, Huge };

/// size bytes (0 taken as 16) at an address divisible by 16; null when the memory is not there.
/// With Pages::Huge, blocks of 2 MB or more start on a 2 MB boundary and ask the system for huge
/// pages (a hint it may ignore). Release with alignedFree.
void *alignedAlloc(std::size_t size, Pages pages = Pages::Small);
/// Releases a block of this file's allocations; null does nothing.
void alignedFree(void *memory);

/// Returns when memory is not null; otherwise the fatal stop titled "ERROR".
void checkAllocation(const void *memory);
/// The same for the neighbour kernel, titled "Dataset Reduction".
void checkKernelAllocation(const void *memory);

/// The fatal stop of owner's memory: checkAllocation's or checkKernelAllocation's.
[[noreturn]] void stopForMemory(MemoryOwner owner);

/// alignedAlloc, with the fatal stop of owner when the memory is not there: the callers have no
/// failure path for memory (this code base has no exceptions).
void *allocateOrStop(std::size_t bytes, MemoryOwner owner = MemoryOwner::Operator,
                     Pages pages = Pages::Small);
/// The block grown or shrunk to bytes, its first bytes kept as the C runtime's realloc keeps them
/// (on a 16-byte boundary, as the runtime's blocks are on the 64-bit platforms built for); the
/// fatal stop of owner when the memory is not there. Not for blocks in huge pages.
void *reallocateOrStop(void *memory, std::size_t bytes, MemoryOwner owner = MemoryOwner::Operator);

/// count values of T, uninitialised; a count whose size in bytes does not fit in 64 bits is memory
/// that is not there either.
template <class T>
T *allocateArrayOrStop(std::size_t count, MemoryOwner owner = MemoryOwner::Operator,
                       Pages pages = Pages::Small) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
        stopForMemory(owner);
    return static_cast<T *>(allocateOrStop(count * sizeof(T), owner, pages));
}

/// What call returns, call being a step of an operator's run; a std::bad_alloc it lets out (a
/// Qt or standard container that could not grow) is owner's fatal stop, as a failed allocation
/// of this file's is: uncaught, it would end the host with an abort instead.
template <class Call> auto stopOnBadAlloc(Call call, MemoryOwner owner = MemoryOwner::Operator) {
    try {
        return call();
    } catch (const std::bad_alloc &) {
        stopForMemory(owner);
    }
}

/// Shows the fatal message (title, text) to the user; the process then ends with exit code 99.
/// The plug-in installs one that opens a message box when a GUI application runs; without one
/// the title and text go to stderr.
using FatalMessageHandler = void (*)(const char *title, const char *text);
void setFatalMessageHandler(FatalMessageHandler handler);

constexpr int kFatalExitCode = 99;

/// Ends the process after showing title and text; used for failed allocations.
[[noreturn]] void fatalStop(const char *title, const char *text);

/// For tests: sees every block alignedAlloc hands out and takes back (and so every block of this
/// file's other allocations), and may refuse one, which then fails as if the system had refused
/// it. Calls come from whichever thread allocates, several at once in parallel regions.
class AllocationHook {
public:
    virtual ~AllocationHook() = default;
    /// Whether a block of size bytes may be had.
    virtual bool allows(std::size_t size) {
        (void)size;
        return true;
    }
    virtual void allocated(const void *memory, std::size_t size) = 0;
    virtual void released(const void *memory) = 0;
};

/// Installs hook for every allocation from now on (null: none); while no allocation runs.
void setAllocationHook(AllocationHook *hook);
