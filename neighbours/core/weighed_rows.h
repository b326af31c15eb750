// SPDX-License-Identifier: LicenseRef-Koralith
// Which rows of a run the candidate processing counts as weighed, when it takes the run's values
// a stretch at a time: all of them, or those not met on another axis before.
#pragma once

#include <algorithm>
#include <cstdint>

namespace neighbours {
namespace detail {

/// The bits set in a word, without a call (the baseline instruction set has no population
/// count).
inline int countBits(std::uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555u;
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return int((word * 0x0101010101010101u) >> 56);
}

/// Every row of a run of count rows is weighed when met.
struct EveryRowWeighed {
    int count;

    /// How many of the rows met as numbers [from, to) are weighed.
    int among(int from, int to) const { return to - from; }
    /// The number after the row met at which allowed more rows from number from are weighed, or
    /// count when fewer are left.
    int after(int from, int allowed) const { return std::min(count, from + allowed); }
};

/// Only the rows not met before are weighed: bit i of met[i / 64] set for the rows already met,
/// the i-th met by the run or with Downward the (count - 1 - i)-th. Their values hold one that no
/// threshold lets through. The calls go through the run in order (after(), then among() from the
/// same number), so that the rows left to weigh are kept as they go.
template <bool Downward> class UnmetRowsWeighed {
public:
    UnmetRowsWeighed(const std::uint64_t *met, int count, int metCount)
        : m_met(met), m_count(count), m_left(count - metCount) {}

    int among(int from, int to) {
        const int weighed = Downward ? unmetIn(m_count - to, m_count - from) : unmetIn(from, to);
        m_left -= weighed;
        return weighed;
    }
    int after(int from, int allowed) const {
        if (m_left <= allowed)
            return m_count;
        // The limit falls inside the run: once a query, so a row at a time.
        int j = from;
        for (; allowed > 0; ++j) {
            const int i = Downward ? m_count - 1 - j : j;
            allowed -= !((m_met[i / 64] >> (i % 64)) & 1);
        }
        return j;
    }

private:
    // The rows not met among the bits [from, to).
    int unmetIn(int from, int to) const {
        int unmet = to - from;
        for (int w = from / 64; w * 64 < to; ++w) {
            std::uint64_t word = m_met[w];
            if (w * 64 < from)
                word &= ~std::uint64_t(0) << (from % 64);
            if (to < w * 64 + 64)
                word &= (std::uint64_t(1) << (to % 64)) - 1;
            unmet -= countBits(word);
        }
        return unmet;
    }

    const std::uint64_t *m_met;
    int m_count;
    int m_left; // the rows not met among those not yet counted
};

} // namespace detail
} // namespace neighbours
