// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/support/memory_size.h"

#include "plugin/support/run_control.h"

#include <unistd.h>

// Reads the size of physical memory from sysconf and words byte counts for messages.
std::uint64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for an unknown value, which the unsigned casts would turn into a huge size.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}

std::string memoryText(double bytes) {
    const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    // Rounds to one decimal: 1536 bytes become 1.5 KiB, through 15.5 cut to 15.
    return (unit == 0 ? std::to_string(static_cast<long long>(bytes))
                      : logNumber(double(static_cast<long long>(bytes * 10 + 0.5)) / 10))
           + " " + units[unit];
}
