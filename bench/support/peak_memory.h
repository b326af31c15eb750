// SPDX-License-Identifier: LicenseRef-Koralith
// The resident memory a benchmark phase adds at its peak, from the kernel's own accounting.
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

/// A field of /proc/self/status in kB, or -1.
inline long statusKb(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::atol(line.c_str() + length + 1);
    return -1;
}

/// Peak memory of one phase: the resident high-water mark is reset to the current size before it
/// and read after it. Memory freed by earlier phases goes back to the system first, or its reuse
/// would not show.
struct PeakMemory {
    PeakMemory() {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        baseKb = statusKb("VmRSS:");
    }
    double megabytes() const { return double(statusKb("VmHWM:") - baseKb) / 1024.0; }
    long baseKb;
};

} // namespace bench
