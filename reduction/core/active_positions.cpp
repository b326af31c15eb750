// SPDX-License-Identifier: LicenseRef-Koralith
#include "active_positions.h"

namespace reduction {

namespace {

// Finds the next or previous member of a shrinking bit set by climbing and descending levels of
// 64-bit words. A bit one level up is set exactly while the word it stands for is non-zero; the
// constructor sets this up, erase keeps it, and the descents rely on it to find a member in every
// word they enter. Both bit helpers need a non-zero word, since the builtins are undefined for 0.
int lowestBit(std::uint64_t word) { return __builtin_ctzll(word); }

int highestBit(std::uint64_t word) { return 63 - __builtin_clzll(word); }

} // namespace

ActivePositions::ActivePositions(int n) : m_size(n > 0 ? n : 0) {
    // Level 0: the positions; every further level summarises the one below, up to a single word.
    std::size_t bits = static_cast<std::size_t>(m_size);
    for (;;) {
        // Rounds up to whole words: 130 positions take 3 words, whose 3 summary bits take 1 word,
        // which ends the loop. An empty set still gets one word, cleared below, so that level 0
        // exists.
        const std::size_t words = bits == 0 ? 1 : (bits + 63) / 64;
        std::vector<std::uint64_t> level(words, ~std::uint64_t(0));
        // Bits past the end must start clear, or the searches would return positions that do not
        // exist.
        if (bits % 64 != 0)
            level.back() = (std::uint64_t(1) << (bits % 64)) - 1;
        if (bits == 0)
            level.back() = 0;
        m_levels.push_back(std::move(level));
        if (words == 1)
            break;
        bits = words;
    }
}

void ActivePositions::erase(int position) {
    std::size_t i = static_cast<std::size_t>(position);
    for (auto &level : m_levels) {
        std::uint64_t &word = level[i >> 6];
        word &= ~(std::uint64_t(1) << (i & 63));
        // Other members remain in this word, so its bit one level up must stay set.
        if (word != 0)
            return;
        i >>= 6; // the word is empty: clear its bit one level up
    }
}

int ActivePositions::nextFrom(int position) const {
    if (position < 0)
        position = 0;
    if (position >= m_size)
        return -1;
    std::size_t i = static_cast<std::size_t>(position);
    std::size_t level = 0;
    // Up until a word holds a member at or after i, then down along the lowest members.
    for (;;) {
        const auto &words = m_levels[level];
        const std::size_t w = i >> 6;
        if (w >= words.size())
            return -1;
        // Drops the bits below i: from position 70, w is 1 and bits 6 to 63 remain.
        const std::uint64_t bits = words[w] & (~std::uint64_t(0) << (i & 63));
        if (bits != 0) {
            i = (w << 6) + lowestBit(bits);
            break;
        }
        if (level + 1 == m_levels.size())
            return -1;
        // Nothing is left in this word, so the search resumes at the next word's bit one level up.
        // That may lie past the level's last word, which the size test catches.
        i = w + 1;
        ++level;
    }
    while (level > 0) {
        --level;
        // i names a non-empty word here: word 2 with lowest bit 5 gives 133.
        i = (i << 6) + lowestBit(m_levels[level][i]);
    }
    return static_cast<int>(i);
}

int ActivePositions::previousFrom(int position) const {
    if (position >= m_size)
        position = m_size - 1;
    if (position < 0)
        return -1;
    std::size_t i = static_cast<std::size_t>(position);
    std::size_t level = 0;
    for (;;) {
        const auto &words = m_levels[level];
        const std::size_t w = i >> 6;
        const int bit = static_cast<int>(i & 63);
        // Keeps bits 0 to bit, so bit 3 gives 15. Bit 63 is handled apart because shifting by 64
        // is undefined.
        const std::uint64_t mask
            = bit == 63 ? ~std::uint64_t(0) : (std::uint64_t(1) << (bit + 1)) - 1;
        const std::uint64_t bits = words[w] & mask;
        if (bits != 0) {
            i = (w << 6) + highestBit(bits);
            break;
        }
        // Word 0 has nothing before it, and w - 1 would wrap round to a huge index.
        if (w == 0 || level + 1 == m_levels.size())
            return -1;
        i = w - 1;
        ++level;
    }
    while (level > 0) {
        --level;
        i = (i << 6) + highestBit(m_levels[level][i]);
    }
    return static_cast<int>(i);
}

} // namespace reduction
