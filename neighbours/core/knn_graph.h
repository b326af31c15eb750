// SPDX-License-Identifier: LicenseRef-Koralith
// The neighbour graph while it is built: every point's nearest points found so far.
#pragma once

#include "neighbours/core/kernel_array.h"

#include <climits>
#include <cmath>
#include <cstddef>

namespace neighbours {

/// For each of pointCount points, its `degree` nearest other points found so far, in slots
/// ascending by (distance, point): ties go to the lower point number, so the lists are a function
/// of which pairs were weighed, never of the order they were weighed in. An empty slot holds
/// kNoPoint at an infinite distance (after every filled one). A slot's fresh mark is not 0 while
/// its point has not yet been joined with the others (the builder's rounds mark who brought it).
/// Memory: 13 × pointCount × (degree + 1) bytes.
class KnnGraph {
public:
    static constexpr int kNoPoint = INT_MAX;

    KnnGraph(int pointCount, int degree)
        : m_pointCount(pointCount), m_degree(degree), m_points(slotCount(), Pages::Huge),
          m_distances(slotCount(), Pages::Huge), m_fresh(slotCount(), Pages::Huge),
          m_worst(std::size_t(pointCount > 0 ? pointCount : 0)),
          m_locks(std::size_t(pointCount > 0 ? pointCount : 0)) {
        m_points.fill(kNoPoint);
        m_distances.fill(HUGE_VAL);
        m_fresh.fill(0);
        m_worst.fill(HUGE_VAL);
        m_locks.fill(0);
    }

    int pointCount() const { return m_pointCount; }
    int degree() const { return m_degree; }

    const int *points(int p) const { return m_points.data() + offset(p); }
    const double *distances(int p) const { return m_distances.data() + offset(p); }
    unsigned char *freshFlags(int p) { return m_fresh.data() + offset(p); }
    const unsigned char *freshFlags(int p) const { return m_fresh.data() + offset(p); }

    /// Whether q at distance d would enter p's list: nearer than its last slot, by (distance,
    /// point). Says nothing of whether q is there already.
    bool admits(int p, int q, double d) const {
        const std::size_t last = offset(p) + std::size_t(m_degree) - 1;
        const double worst = m_distances[last];
        return d < worst || (d == worst && q < m_points[last]);
    }

    /// Puts q at distance d into p's list with the fresh mark `mark` (not 0), when admits() and q
    /// is not there yet; the last point falls out. Whether it went in. q must come with the same d
    /// every time (the distances are symmetric and computed alike), which is how a repeat is
    /// found.
    bool insert(int p, int q, double d, unsigned char mark = 1) {
        if (!admits(p, q, d))
            return false;
        int *points = m_points.data() + offset(p);
        double *distances = m_distances.data() + offset(p);
        unsigned char *fresh = m_fresh.data() + offset(p);
        // The place of (d, q), found from the end: the farther slots move up one.
        int at = m_degree - 1;
        while (at > 0 && (distances[at - 1] > d || (distances[at - 1] == d && points[at - 1] > q)))
            --at;
        // A point is always weighed at the same distance: were q there, it would sit just below.
        if (at > 0 && points[at - 1] == q)
            return false;
        for (int s = m_degree - 1; s > at; --s) {
            points[s] = points[s - 1];
            distances[s] = distances[s - 1];
            fresh[s] = fresh[s - 1];
        }
        points[at] = q;
        distances[at] = d;
        fresh[at] = mark;
        __atomic_store(&m_worst[std::size_t(p)], &distances[m_degree - 1], __ATOMIC_RELAXED);
        return true;
    }

    /// insert() for threads that put points into the same lists at once, each list behind a
    /// lock of its own. Without the lock when d is above the list's last distance, read
    /// atomically: that distance only falls, so a late read is above the true one, never below.
    /// The list then holds the nearest of all it was offered, whatever the order of the offers.
    bool insertShared(int p, int q, double d, unsigned char mark) {
        double worst;
        __atomic_load(&m_worst[std::size_t(p)], &worst, __ATOMIC_RELAXED);
        if (d > worst)
            return false;
        unsigned char *lock = &m_locks[std::size_t(p)];
        while (__atomic_test_and_set(lock, __ATOMIC_ACQUIRE))
            while (__atomic_load_n(lock, __ATOMIC_RELAXED))
                ;
        const bool inserted = insert(p, q, d, mark);
        __atomic_clear(lock, __ATOMIC_RELEASE);
        return inserted;
    }

private:
    std::size_t slotCount() const {
        return std::size_t(m_pointCount > 0 ? m_pointCount : 0) * std::size_t(m_degree);
    }
    std::size_t offset(int p) const { return std::size_t(p) * std::size_t(m_degree); }

    int m_pointCount;
    int m_degree;
    KernelArray<int> m_points;
    KernelArray<double> m_distances;
    KernelArray<unsigned char> m_fresh;
    // insertShared's: each list's last distance, and its lock.
    KernelArray<double> m_worst;
    KernelArray<unsigned char> m_locks;
};

} // namespace neighbours
