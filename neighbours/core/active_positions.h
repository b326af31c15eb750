// SPDX-License-Identifier: LicenseRef-Koralith
// A set of positions 0 to n - 1 that only shrinks, with fast steps to the next member either way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace neighbours {

/// Starts with every position of 0 to n - 1. Positions are bits of 64-bit words; each level above
/// keeps one bit per word of the level below (set when that word is not empty), so stepping over
/// any number of removed positions costs a few word operations: O(log64 n) per step.
///
/// The words are the caller's (wordsFor(n) of them, n / 8 bytes and a little more), so that an
/// index keeps the sets of all its axes in one allocation; they must outlive the set. Copies share
/// the words.
class ActivePositions {
public:
    /// The words a set of n positions needs.
    static std::size_t wordsFor(int n);

    ActivePositions() = default;
    ActivePositions(int n, std::uint64_t *words);

    bool contains(int position) const {
        return (m_levels[0][position >> 6] >> (position & 63)) & 1u;
    }
    void erase(int position);
    /// The smallest member at or above position, or -1.
    int nextFrom(int position) const {
        if (position >= 0 && position < m_size) {
            const std::uint64_t bits
                = m_levels[0][position >> 6] & (~std::uint64_t(0) << (position & 63));
            if (bits != 0)
                return (position & ~63) + __builtin_ctzll(bits);
        }
        return nextFromOtherWords(position);
    }
    /// The largest member at or below position, or -1.
    int previousFrom(int position) const {
        if (position >= 0 && position < m_size) {
            const std::uint64_t bits
                = m_levels[0][position >> 6] & (~std::uint64_t(0) >> (63 - (position & 63)));
            if (bits != 0)
                return (position & ~63) + 63 - __builtin_clzll(bits);
        }
        return previousFromOtherWords(position);
    }
    /// Starts loading the word that erase(position) changes first.
    void prefetchWordOf(int position) const { __builtin_prefetch(m_levels[0] + (position >> 6)); }
    /// The members among positions 64w to 64w + 63, bit i for position 64w + i.
    std::uint64_t word(int w) const { return m_levels[0][w]; }

private:
    // The walk through the levels, for when position's own word holds no member on its side.
    int nextFromOtherWords(int position) const;
    int previousFromOtherWords(int position) const;

    // Enough for any int count: 64^6 positions.
    static constexpr int kMaxLevels = 6;

    std::uint64_t *m_levels[kMaxLevels] = {}; // [0] has one bit per position
    std::size_t m_levelWords[kMaxLevels] = {};
    int m_levelCount = 0;
    int m_size = 0;
};

} // namespace neighbours
