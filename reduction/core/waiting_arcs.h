// SPDX-License-Identifier: LicenseRef-Koralith
// The arcs that queries added, waiting for their turn in the arc pass.
#pragma once

#include "plugin/support/checked_vector.h"

#include <array>
#include <cstdint>

namespace reduction {

/// An added arc and its place among the arcs at its distance.
struct WaitingArc {
    float distance;
    std::uint8_t placeClass;
    std::uint32_t query;
    std::uint16_t order;
    int from;
    int to;
};

/// Waiting arcs handed out shortest first (NaN last) and, among equal distances, by lowest
/// (placeClass, query, order).
///
/// A radix heap on the distances' order keys. The arc pass takes arcs out in ascending distance
/// and adds only arcs longer than the last one taken out, so an arc can wait in the bucket of the
/// highest bit in which its key differs from the last key taken out, and only ever moves to a
/// lower bucket. Arcs are appended and buckets read from end to end: with a million arcs waiting,
/// a binary heap missed the cache at most of its levels on every arc taken out.
///
/// Looking at the front moves no arc: the caller may take an initial arc instead and then add
/// arcs shorter than the front.
class WaitingArcs {
public:
    bool empty() const { return m_count == 0; }
    /// Adds arc; it must be longer than every arc taken out so far.
    void push(const WaitingArc &arc);
    /// The arc to take out next; only when not empty().
    const WaitingArc &front();
    /// Takes out front().
    WaitingArc pop();

private:
    static constexpr int kBuckets = 33; // equal to the last key taken out, or one per bit
    int bucketOf(std::uint32_t key) const;
    // Moves the arcs of the lowest bucket in use down to lower buckets, the front's key taken
    // out and the arcs at it in bucket 0.
    void refill();

    // Bucket 0 holds the arcs at m_lastKey, the next to hand out last.
    std::array<CheckedVector<WaitingArc>, kBuckets> m_buckets;
    std::uint64_t m_bucketsInUse = 0; // a bit per bucket that holds arcs
    std::uint32_t m_lastKey = 0;      // below every arc's key until one is taken out
    std::size_t m_count = 0;
    // With bucket 0 empty, where the front is, once looked for (a bucket of -1 when not).
    int m_frontBucket = -1;
    std::size_t m_frontIndex = 0;
};

} // namespace reduction
