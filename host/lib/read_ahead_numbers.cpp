// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/lib/read_ahead_numbers.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kSlots = 4;

// A sequence lock: the sequence is odd while the range changes, so a reader that sees the same
// even sequence before and after reading the range has read one range whole.
struct Window {
    std::atomic<bool> taken{false};
    std::atomic<unsigned> sequence{0};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
};

Window g_windows[kSlots];
std::atomic<int> g_slotsTaken{0}; // lets colAsDouble skip the windows when no table is read ahead

} // namespace

int takeReadAheadSlot() {
    for (int i = 0; i < kSlots; ++i) {
        bool free = false;
        if (g_windows[i].taken.compare_exchange_strong(free, true)) {
            g_slotsTaken.fetch_add(1);
            return i;
        }
    }
    return -1;
}

void releaseReadAheadSlot(int slot) {
    if (slot < 0)
        return;
    setReadAheadWindow(slot, nullptr, nullptr);
    g_slotsTaken.fetch_sub(1);
    g_windows[slot].taken.store(false);
}

void setReadAheadWindow(int slot, const char *begin, const char *end) {
    if (slot < 0)
        return;
    Window &window = g_windows[slot];
    const unsigned sequence = window.sequence.load(std::memory_order_relaxed);
    window.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    window.begin.store(std::uintptr_t(begin), std::memory_order_relaxed);
    window.end.store(std::uintptr_t(end), std::memory_order_relaxed);
    window.sequence.store(sequence + 2, std::memory_order_release);
}

bool readAheadNumber(const char *cell, double *value, bool *isNumber) {
    // Not finding a window is always safe: the text is then read as any other.
    if (g_slotsTaken.load(std::memory_order_relaxed) == 0)
        return false;
    const auto at = std::uintptr_t(cell);
    for (Window &window : g_windows) {
        const unsigned sequence = window.sequence.load(std::memory_order_acquire);
        const std::uintptr_t begin = window.begin.load(std::memory_order_relaxed);
        const std::uintptr_t end = window.end.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((sequence & 1) || window.sequence.load(std::memory_order_relaxed) != sequence
            || at < begin || at >= end)
            continue;
        const char *prefix = cell - kReadAheadPrefix;
        std::memcpy(value, prefix, sizeof *value);
        *isNumber = prefix[sizeof *value] != 0;
        return true;
    }
    return false;
}
