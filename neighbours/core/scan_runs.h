// SPDX-License-Identifier: LicenseRef-Koralith
// How the query's scan walks the positions of an axis: consecutive positions of a compacted axis,
// or the active positions of an axis whose removed rows stay in place.
#pragma once

#include "neighbours/core/active_positions.h"

#include <algorithm>
#include <cstdint>

namespace neighbours {
namespace detail {

/// One heap operation (or one gap test) of the scan serves this many positions of an axis.
constexpr int kRun = 500;

// A scan front keeps the next position it scans (-1: none). A run is up to kRun positions from
// there in the direction Step (+1 up, -1 down; known when compiling, so that the scan loops step
// by a constant), walked with more(), position() and advance(); after() is the position that
// follows it (-1: none), for the front's next run. Both kinds of run meet the same rows in the
// same order as long as the removed rows are the same, so their scans give the same results.

/// Consecutive positions from first, as many as kRun and the axis's `active` positions allow.
/// (Three ints, so that the run travels in registers.)
template <int Step> class ConsecutiveRun {
public:
    static constexpr bool kConsecutive = true;
    static constexpr int kStep = Step;

    ConsecutiveRun(int first, int active)
        : m_position(first),
          m_left(Step > 0 ? std::min(kRun, active - first) : std::min(kRun, first + 1)),
          m_active(active) {}

    /// The first position and the count, before the walk.
    int first() const { return m_position; }
    int count() const { return m_left; }
    static constexpr int step() { return Step; }

    bool more() const { return m_left > 0; }
    int position() const { return m_position; }
    void advance() {
        m_position += Step;
        --m_left;
    }
    /// Passes over the run's positions from the current one to the end of its word of 64 (in the
    /// walk's direction) and returns them, bit i for position 64 × word + i.
    std::uint64_t takeWord() {
        const int offset = m_position & 63;
        const int count = std::min(m_left, Step > 0 ? 64 - offset : offset + 1);
        m_position += Step * count;
        m_left -= count;
        const std::uint64_t members
            = count == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << count) - 1;
        return Step > 0 ? members << offset : members << (offset - count + 1);
    }
    /// Known at any time: the run's length does not depend on the walk.
    int after() const {
        const int after = m_position + m_left * Step;
        return after >= 0 && after < m_active ? after : -1;
    }

private:
    int m_position;
    int m_left;
    int m_active;
};

/// Up to kRun active positions from first (active).
template <int Step> class ActiveRun {
public:
    static constexpr bool kConsecutive = false;
    static constexpr int kStep = Step;

    ActiveRun(const ActivePositions &active, int first) : m_active(active), m_position(first) {}

    bool more() const { return m_left > 0 && m_position >= 0; }
    int position() const { return m_position; }
    void advance() {
        m_position
            = Step > 0 ? m_active.nextFrom(m_position + 1) : m_active.previousFrom(m_position - 1);
        --m_left;
    }
    /// Passes over the run's active positions from the current one to the end of its word of 64
    /// (in the walk's direction) and returns them, bit i for position 64 × word + i.
    std::uint64_t takeWord() {
        const int base = m_position & ~63;
        const std::uint64_t ahead = m_active.word(m_position >> 6)
                                    & (Step > 0 ? ~std::uint64_t(0) << (m_position & 63)
                                                : ~std::uint64_t(0) >> (63 - (m_position & 63)));
        std::uint64_t members = ahead;
        if (__builtin_popcountll(ahead) > m_left) {
            // The run ends inside the word: its first m_left members in the walk's direction.
            members = 0;
            std::uint64_t rest = ahead;
            for (int i = 0; i < m_left; ++i) {
                const std::uint64_t next = Step > 0
                                               ? rest & (~rest + 1)
                                               : std::uint64_t(1) << (63 - __builtin_clzll(rest));
                members |= next;
                rest &= ~next;
            }
        }
        m_left -= __builtin_popcountll(members);
        // What follows the run: the next member in the word when it ended there, else beyond.
        const std::uint64_t after = ahead & ~members;
        if (after != 0)
            m_position
                = Step > 0 ? base + __builtin_ctzll(after) : base + 63 - __builtin_clzll(after);
        else
            m_position = Step > 0 ? m_active.nextFrom(base + 64) : m_active.previousFrom(base - 1);
        return members;
    }
    /// Known once the run was walked to its end.
    int after() const { return m_position; }

private:
    const ActivePositions &m_active;
    int m_position;
    int m_left = kRun;
};

/// A compacted axis: its positions 0 to activeCount - 1 are all active.
class CompactAxis {
public:
    explicit CompactAxis(int activeCount) : m_active(activeCount) {}
    /// The first position above p, below p; -1 when there is none.
    int above(int p) const { return p + 1 < m_active ? p + 1 : -1; }
    int below(int p) const { return p - 1; }
    template <int Step> ConsecutiveRun<Step> run(int first) const {
        return ConsecutiveRun<Step>(first, m_active);
    }

private:
    int m_active;
};

/// An axis that keeps its removed rows in place: the scan steps over them.
class SkippingAxis {
public:
    explicit SkippingAxis(const ActivePositions &active) : m_active(active) {}
    int above(int p) const { return m_active.nextFrom(p + 1); }
    int below(int p) const { return m_active.previousFrom(p - 1); }
    template <int Step> ActiveRun<Step> run(int first) const {
        return ActiveRun<Step>(m_active, first);
    }

private:
    const ActivePositions &m_active;
};

} // namespace detail
} // namespace neighbours
