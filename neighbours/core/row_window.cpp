// SPDX-License-Identifier: LicenseRef-Koralith
// The query's row window: the points of the rows around the last queries' places, in projection
// order.
#include "neighbours/core/neighbour_query.h"

#include "neighbours/core/scan_runs.h"

#include <algorithm>
#include <cstring>

namespace neighbours {

using detail::kRun;

void NeighbourQuery::keepRowWindow() {
    const int pointFloats = m_index.pointFloats();
    if (m_index.axisCount() != 1 || pointFloats < 1)
        return;
    // The visited list's 4 × n bytes hold n / pointFloats points. The window pays only when it
    // holds the points of two queries' scans (at most the candidate limit plus a run on either
    // side each, without excluded rows); smaller, it would be refilled all the time.
    const int capacity = m_index.rowCount() / pointFloats;
    if (capacity < 2 * (m_index.candidateLimit() + 2 * kRun))
        return;
    m_window = reinterpret_cast<float *>(m_visited);
    m_windowCapacity = capacity;
    m_windowLow = m_windowHigh = 0;
}

void NeighbourQuery::coverWindow(int low, int high) {
    if (low >= m_windowLow && high <= m_windowHigh)
        return;
    const int capacity = m_windowCapacity;
    const bool empty = m_windowHigh <= m_windowLow;
    const int gap = high < m_windowLow   ? m_windowLow - high
                    : low > m_windowHigh ? low - m_windowHigh
                                         : 0;
    if (empty || gap > kRun) {
        // Somewhere else (a new stretch of queries): start afresh there.
        fillWindow(low, high);
        m_windowLow = low;
        m_windowHigh = high;
        return;
    }
    // Grow over the gap, if any (the query's own position, between its two fronts), and let the
    // farthest positions on the other side make room.
    if (high > m_windowHigh) {
        fillWindow(m_windowHigh, high);
        m_windowHigh = high;
        m_windowLow = std::max(m_windowLow, high - capacity);
    }
    if (low < m_windowLow) {
        fillWindow(low, m_windowLow);
        m_windowLow = low;
        m_windowHigh = std::min(m_windowHigh, low + capacity);
    }
}

void NeighbourQuery::fillWindow(int low, int high) {
    const int *ordered = m_index.orderedRows(0);
    const float *const *points = m_index.points();
    const int pointFloats = m_index.pointFloats();
    const std::size_t bytes = sizeof(float) * std::size_t(pointFloats);
    int slot = low % m_windowCapacity;
    for (int p = low; p < high; ++p) {
        float *to = m_window + std::size_t(slot) * pointFloats;
        const float *from = points[ordered[p]];
        if (pointFloats == 2) { // the common case, without a call
            to[0] = from[0];
            to[1] = from[1];
        } else if (pointFloats == 8) { // the Earth distance's points, also without a call
            std::memcpy(to, from, 8 * sizeof(float));
        } else {
            std::memcpy(to, from, bytes);
        }
        if (++slot == m_windowCapacity)
            slot = 0;
    }
}

} // namespace neighbours
