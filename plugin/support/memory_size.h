// SPDX-License-Identifier: LicenseRef-Koralith
// How much memory this machine has, to refuse at run start what could never be allocated.
#pragma once

#include <cstdint>
#include <string>

/// Bytes of physical memory; 0 when the system does not say.
std::uint64_t physicalMemoryBytes();

/// bytes in the unit that reads best: "512 bytes", "3.2 MiB", "42 GiB".
std::string memoryText(double bytes);
