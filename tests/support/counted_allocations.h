// SPDX-License-Identifier: LicenseRef-Koralith
// An allocation hook for tests: counts the blocks the allocation owner hands out, or refuses them.
#pragma once

#include "plugin/support/allocation.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace test_support {

/// While it lives, sees every block of the allocation owner: the bytes held at once (requested
/// sizes, not what the system rounds them to) and their peak. Blocks of refuseFrom bytes or more
/// are refused (each named on stderr first, for death tests), which is the fatal stop of their
/// owner. Safe from several threads at once.
class CountedAllocations : public AllocationHook {
public:
    explicit CountedAllocations(std::size_t refuseFrom = std::numeric_limits<std::size_t>::max())
        : m_refuseFrom(refuseFrom) {
        setAllocationHook(this);
    }
    ~CountedAllocations() override { setAllocationHook(nullptr); }
    CountedAllocations(const CountedAllocations &) = delete;
    CountedAllocations &operator=(const CountedAllocations &) = delete;

    bool allows(std::size_t size) override {
        if (size < m_refuseFrom)
            return true;
        std::fprintf(stderr, "refused a block of %zu bytes\n", size);
        return false;
    }
    void allocated(const void *memory, std::size_t size) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_sizes[memory] = size;
        m_heldBytes += size;
        m_peakBytes = std::max(m_peakBytes, m_heldBytes);
    }
    void released(const void *memory) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto block = m_sizes.find(memory);
        if (block == m_sizes.end())
            return; // allocated before the count began
        m_heldBytes -= block->second;
        m_sizes.erase(block);
    }

    /// Bytes of the blocks allocated since the count began and not released.
    std::size_t heldBytes() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_heldBytes;
    }
    /// The most bytes held at once since the count began.
    std::size_t peakBytes() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_peakBytes;
    }

private:
    const std::size_t m_refuseFrom;
    mutable std::mutex m_mutex;
    std::unordered_map<const void *, std::size_t> m_sizes;
    std::size_t m_heldBytes = 0;
    std::size_t m_peakBytes = 0;
};

} // namespace test_support
