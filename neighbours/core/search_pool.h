// SPDX-License-Identifier: LicenseRef-Koralith
// The nearest points a graph search has met, kept sorted, with the ones it has yet to go on from.
#pragma once

#include "neighbours/core/kernel_array.h"

namespace neighbours {

/// At most `capacity` points ascending by (distance, point), each marked when the search has gone
/// on from it (visited its graph neighbours). The search ends when every point in the pool is
/// marked: no nearer point is then in reach. One a thread.
class SearchPool {
public:
    explicit SearchPool(int capacity)
        : m_capacity(capacity > 0 ? capacity : 1), m_points(std::size_t(m_capacity)),
          m_distances(std::size_t(m_capacity)), m_expanded(std::size_t(m_capacity)) {}

    void clear() {
        m_size = 0;
        m_next = 0;
    }
    int size() const { return m_size; }
    int point(int i) const { return m_points[std::size_t(i)]; }
    double distance(int i) const { return m_distances[std::size_t(i)]; }

    /// Puts q at distance d in its place, unless the pool is full of nearer points (the farthest
    /// falls out). The caller offers each point once.
    void offer(int q, double d) {
        int at = m_size;
        if (m_size == m_capacity) {
            if (!nearer(d, q, at - 1))
                return;
            --at; // the last one falls out
        } else {
            ++m_size;
        }
        while (at > 0 && nearer(d, q, at - 1)) {
            m_points[std::size_t(at)] = m_points[std::size_t(at - 1)];
            m_distances[std::size_t(at)] = m_distances[std::size_t(at - 1)];
            m_expanded[std::size_t(at)] = m_expanded[std::size_t(at - 1)];
            --at;
        }
        m_points[std::size_t(at)] = q;
        m_distances[std::size_t(at)] = d;
        m_expanded[std::size_t(at)] = 0;
        if (at < m_next)
            m_next = at;
    }

    /// The position of the nearest point not yet gone on from, now marked; -1 when there is none.
    int takeNext() {
        while (m_next < m_size && m_expanded[std::size_t(m_next)])
            ++m_next;
        if (m_next == m_size)
            return -1;
        m_expanded[std::size_t(m_next)] = 1;
        return m_next;
    }

private:
    // Whether (d, q) comes before the point at position i.
    bool nearer(double d, int q, int i) const {
        const double other = m_distances[std::size_t(i)];
        return d < other || (d == other && q < m_points[std::size_t(i)]);
    }

    int m_capacity;
    KernelArray<int> m_points;
    KernelArray<double> m_distances;
    KernelArray<unsigned char> m_expanded;
    int m_size = 0;
    int m_next = 0;
};

} // namespace neighbours
