// SPDX-License-Identifier: LicenseRef-Koralith
// The paged float store that customer rows stream into while their number is still unknown.
#pragma once

#include "assignment/core/checked_array.h"

#include <cstddef>

namespace assignment {

/// Values at flat positions 0 .. size()-1 (customer c, product i at c·P+i), kept in pages of
/// kPageSize floats. Growing never moves a stored value: only the page table is reallocated.
class RevenueStore {
public:
    static constexpr int kPageShift = 17;
    static constexpr std::size_t kPageSize = std::size_t(1) << kPageShift;
    static constexpr std::size_t kPageMask = kPageSize - 1;

    RevenueStore() = default;
    ~RevenueStore() { release(); }
    RevenueStore(const RevenueStore &) = delete;
    RevenueStore &operator=(const RevenueStore &) = delete;

    /// Extends the store by count positions (their values are unset until set()).
    void grow(std::size_t count);
    void set(std::size_t position, float value) {
        m_pages[position >> kPageShift][position & kPageMask] = value;
    }
    float at(std::size_t position) const {
        return m_pages[position >> kPageShift][position & kPageMask];
    }
    std::size_t size() const { return m_size; }

    /// Copies the values in order into one block followed by zeroTail zeros, freeing the pages
    /// as it goes, on threads as runThreadCount(threadCount) gives them.
    CheckedArray<float> takeContiguous(std::size_t zeroTail, int threadCount = 0);
    void release();

private:
    float **m_pages = nullptr;
    std::size_t m_pageCount = 0;
    std::size_t m_size = 0;
};

} // namespace assignment
