// SPDX-License-Identifier: LicenseRef-Koralith
// The host's fatal stop for memory that is not there.
#pragma once

#include <cstddef>

/// Ends the process with exit code 99 after saying why on stderr.
[[noreturn]] void hostOutOfMemory();

/// size bytes from malloc, or the fatal stop.
void *hostAllocate(std::size_t size);
/// memory grown to size bytes with realloc, or the fatal stop.
void *hostReallocate(void *memory, std::size_t size);
