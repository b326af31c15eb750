// SPDX-License-Identifier: LicenseRef-Koralith
// Allocation checks that end the process on failure, and 16-byte aligned blocks.
#pragma once

#include <cstddef>

/// Returns when memory is not null; otherwise the fatal stop titled "ERROR".
void checkAllocation(const void *memory);
/// The same for the neighbour kernel, titled "Dataset Reduction".
void checkKernelAllocation(const void *memory);

/// The pages a block wants: small ones, or for a block of several megabytes whose every part is
/// used and read at random, huge ones (one address translation covers 2 MB, where small pages
/// made nearly every such read miss the translation cache too).
enum class Pages { Small, Huge };

/// bytes (0 taken as 16) at an address divisible by 16, freed with std::free; null when the memory
/// is not there. With Pages::Huge, blocks of 2 MB or more start on a 2 MB boundary and ask the
/// system for huge pages (a hint it may ignore).
void *allocateBytes(std::size_t bytes, Pages pages);

/// size bytes at an address divisible by 16; null when the memory is not there.
void *alignedAlloc(unsigned size);
void alignedFree(void *memory);

/// Shows the fatal message (title, text) to the user; the process then ends with exit code 99.
/// The plug-in installs one that opens a message box when a GUI application runs; without one
/// the title and text go to stderr.
using FatalMessageHandler = void (*)(const char *title, const char *text);
void setFatalMessageHandler(FatalMessageHandler handler);

constexpr int kFatalExitCode = 99;

/// Ends the process after showing title and text; used for failed allocations.
[[noreturn]] void fatalStop(const char *title, const char *text);
