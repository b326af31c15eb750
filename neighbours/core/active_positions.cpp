// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/active_positions.h"

namespace neighbours {

namespace {

// The count is undefined for a zero word, so callers pass only words known to hold a bit.
int lowestBit(std::uint64_t word) { return __builtin_ctzll(word); }

int highestBit(std::uint64_t word) { return 63 - __builtin_clzll(word); }

// Words of each level for n positions: level 0 holds the positions, every further level
// summarises the one below, up to a single word. Returns the number of levels.
int levelSizes(int n, std::size_t *words) {
    std::size_t bits = static_cast<std::size_t>(n > 0 ? n : 0);
    int levels = 0;
    for (;;) {
        // Rounds up to whole words, with one word even for an empty set so that level 0 exists.
        // 5000 positions take 79, 2 and 1 words: three levels, 82 words in all.
        words[levels] = bits == 0 ? 1 : (bits + 63) / 64;
        if (words[levels++] == 1)
            return levels;
        bits = words[levels - 1];
    }
}

} // namespace

std::size_t ActivePositions::wordsFor(int n) {
    std::size_t words[kMaxLevels];
    const int levels = levelSizes(n, words);
    std::size_t total = 0;
    for (int l = 0; l < levels; ++l)
        total += words[l];
    return total;
}

// Lays the levels one after another in the caller's words, positions first. It takes its sizes
// from levelSizes, as wordsFor does, so the two agree on the total.
ActivePositions::ActivePositions(int n, std::uint64_t *words) : m_size(n > 0 ? n : 0) {
    m_levelCount = levelSizes(m_size, m_levelWords);
    std::size_t bits = static_cast<std::size_t>(m_size);
    for (int l = 0; l < m_levelCount; ++l) {
        std::uint64_t *level = words;
        words += m_levelWords[l];
        m_levels[l] = level;
        for (std::size_t w = 0; w < m_levelWords[l]; ++w)
            level[w] = ~std::uint64_t(0);
        std::uint64_t &last = level[m_levelWords[l] - 1];
        // Bits past the end must be clear, or the searches would return positions that do not
        // exist. For 70 positions the second word keeps its low 6 bits.
        if (bits % 64 != 0)
            last = (std::uint64_t(1) << (bits % 64)) - 1;
        // Zero is a multiple of 64, so the test above leaves the word full and an empty set needs
        // this one.
        if (bits == 0)
            last = 0;
        bits = m_levelWords[l];
    }
}

// The position must lie within 0 to n - 1, as nothing checks it here. The climb stops at the first
// word that still has a member, since the bits above it stay true.
void ActivePositions::erase(int position) {
    std::size_t i = static_cast<std::size_t>(position);
    for (int l = 0; l < m_levelCount; ++l) {
        std::uint64_t &word = m_levels[l][i >> 6];
        word &= ~(std::uint64_t(1) << (i & 63));
        if (word != 0)
            return;
        i >>= 6; // the word is empty: clear its bit one level up
    }
}

int ActivePositions::nextFromOtherWords(int position) const {
    if (position < 0)
        position = 0;
    if (position >= m_size)
        return -1;
    std::size_t i = static_cast<std::size_t>(position);
    int level = 0;
    // Up until a word holds a member at or after i, then down along the lowest members.
    for (;;) {
        const std::size_t w = i >> 6;
        // The step to the next word can run past the end of a level when the last word below was
        // just searched.
        if (w >= m_levelWords[level])
            return -1;
        const std::uint64_t bits = m_levels[level][w] & (~std::uint64_t(0) << (i & 63));
        if (bits != 0) {
            i = (w << 6) + lowestBit(bits);
            break;
        }
        if (level + 1 == m_levelCount)
            return -1;
        // Word w has nothing left at or after i, so the search goes on one level up from the bit
        // of the word after it.
        i = w + 1;
        ++level;
    }
    while (level > 0) {
        --level;
        // A set bit above promises a word with a member below, so lowestBit never sees zero here.
        // Bit 5 of level 1 over a word whose lowest bit is 3 gives position 323.
        i = (i << 6) + lowestBit(m_levels[level][i]);
    }
    return static_cast<int>(i);
}

int ActivePositions::previousFromOtherWords(int position) const {
    if (position >= m_size)
        position = m_size - 1;
    if (position < 0)
        return -1;
    std::size_t i = static_cast<std::size_t>(position);
    int level = 0;
    for (;;) {
        const std::size_t w = i >> 6;
        const int bit = static_cast<int>(i & 63);
        // Bit 63 needs its own case because shifting a 64-bit word by 64 is undefined.
        const std::uint64_t mask
            = bit == 63 ? ~std::uint64_t(0) : (std::uint64_t(1) << (bit + 1)) - 1;
        const std::uint64_t bits = m_levels[level][w] & mask;
        if (bits != 0) {
            i = (w << 6) + highestBit(bits);
            break;
        }
        // Without the test for word 0, the unsigned w - 1 below would wrap around.
        if (w == 0 || level + 1 == m_levelCount)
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

} // namespace neighbours
