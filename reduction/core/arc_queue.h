// SPDX-License-Identifier: LicenseRef-Koralith
// The links of the nearest-neighbour graph, handed out from the shortest to the longest.
#pragma once

#include "plugin/support/checked_vector.h"

#include "reduction/core/distance_set.h"
#include "reduction/core/waiting_arcs.h"

#include <cstdint>

namespace reduction {

/// A link between two rows; from is the lower row.
struct Arc {
    float distance;
    int from;
    int to;
};

/// Arcs, by the million: their sort scatters them all over the array.
using ArcArray = RandomAccessVector<Arc>;

/// The arcs in processing order: ascending distance. The order among equal distances is that of
/// one sorted array into which the arcs a query finds are merged behind the current arc, each
/// after every arc at a smaller distance and, among arcs at its own distance, just before the
/// last one (and a query's arcs at one distance in the order the query found them).
///
/// Merging into one array moves every arc between the current one and the new one's place, which
/// makes a pass over n arcs O(n²) when queries keep adding long arcs. Here the initial arcs stay
/// in their sorted array and the added ones wait in a heap whose keys encode that same order.
class ArcQueue {
public:
    /// Sorts arcs by ascending distance, on up to `threads` threads; equal distances keep their
    /// order (NaN last).
    ArcQueue(ArcArray arcs, int threads);

    bool empty() const { return m_next == m_initial.size() && m_waiting.empty(); }
    /// The arcs there were at the start.
    int initialCount() const { return static_cast<int>(m_initial.size()); }
    /// Where the next arc would stand in the one merged array: arcs handed out minus arcs added
    /// (added arcs push the ones before them towards the front).
    long long position() const { return m_handedOut - m_added; }

    /// Removes and returns the next arc.
    Arc pop();
    /// The initial arc ahead places after the next initial one (null past the last): the arcs
    /// to come, whose rows the caller can fetch into cache early.
    const Arc *initialAhead(std::size_t ahead) const {
        const std::size_t i = m_next + ahead;
        return i < m_initial.size() ? &m_initial[i] : nullptr;
    }
    /// Adds the arcs one query found, nearest first; each must be longer than the arc popped last.
    void addFound(const Arc *arcs, int count);

private:
    bool initialHas(float distance) const;
    // Sets m_initialKeys from the sorted initial arcs, on up to `threads` threads.
    void markInitialKeys(int threads);
    // The class of an initial arc: 2 for the last of its distance, else 0.
    std::uint8_t initialClass(std::size_t i) const;

    ArcArray m_initial;
    // The distance of every kSampleStep-th initial arc, from the first.
    static constexpr std::size_t kSampleStep = 64;
    CheckedVector<float> m_samples;
    // A bit for each distance key from m_lowestKey to m_highestKey, the highest an initial arc's
    // but NaN, set where an initial arc is at that distance: the bit alone answers initialHas().
    // At most 8 keys an arc, so keys below m_lowestKey may be left to a search. With a table of
    // hashed keys, every key it held still needed a search: a third of the added arcs' at 4M rows.
    RandomAccessVector<std::uint64_t> m_initialKeys;
    std::uint32_t m_lowestKey = 1;
    std::uint32_t m_highestKey = 0; // below m_lowestKey when there is no key to cover
    std::size_t m_next = 0;
    // An added arc's place among equal distances: after the initial arcs but the last (class 1)
    // or, when it opened its distance, as that last one (class 2); earlier queries first, and a
    // query's arcs in the order found.
    WaitingArcs m_waiting;
    // Distances whose last arc is a pending added one; those below the last arc handed out are
    // done, as no arc at them can come any more.
    DistanceSet m_openedByAdded;
    float m_lastDistance = 0; // of the arc handed out last
    std::uint32_t m_queries = 0;
    long long m_handedOut = 0;
    long long m_added = 0;
};

} // namespace reduction
