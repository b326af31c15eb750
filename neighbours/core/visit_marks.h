// SPDX-License-Identifier: LicenseRef-Koralith
// Which points one search has met, cleared in constant time between searches.
#pragma once

#include "neighbours/core/kernel_array.h"

#include <cstdint>

namespace neighbours {

/// A mark a point, for one thread's searches one after another: a point is met when its mark is
/// the current search's number, so a new search clears every mark by counting up. 4 bytes a
/// point.
class VisitMarks {
public:
    explicit VisitMarks(int pointCount) : m_marks(std::size_t(pointCount > 0 ? pointCount : 0)) {
        m_marks.fill(0);
    }
    /// Forgets every point met so far.
    void startSearch() {
        if (++m_search == 0) { // counted round: the old numbers would come back
            m_marks.fill(0);
            m_search = 1;
        }
    }
    /// Marks p met; whether it was not met before in this search.
    bool meet(int p) {
        if (m_marks[std::size_t(p)] == m_search)
            return false;
        m_marks[std::size_t(p)] = m_search;
        return true;
    }

private:
    KernelArray<std::uint32_t> m_marks;
    std::uint32_t m_search = 0;
};

} // namespace neighbours
