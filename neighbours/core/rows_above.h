// SPDX-License-Identifier: LicenseRef-Koralith
// Which positions of a word of 64 hold rows numbered above a given row, in one pass.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace neighbours {
namespace detail {

/// Bit i set when ordered[base + i] > row, for the positions base to base + 63 below count (the
/// others stay clear). A query for higher rows only meets one row in eight or so at the end of a
/// scan; testing the rows of a word side by side spares it a mispredicted branch at every lower
/// row.
inline std::uint64_t rowsAbove(const int *ordered, int base, int count, int row) {
    const int *numbers = ordered + base;
#if defined(__SSE2__)
    if (count - base >= 64) {
        const __m128i bound = _mm_set1_epi32(row);
        auto above = [&](int i) {
            return _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(numbers + i)),
                                   bound);
        };
        std::uint64_t mask = 0;
        for (int i = 0; i < 64; i += 16) {
            // Four lanes of all ones or zeros each, narrowed to one byte a lane, order kept.
            const __m128i low = _mm_packs_epi32(above(i), above(i + 4));
            const __m128i high = _mm_packs_epi32(above(i + 8), above(i + 12));
            const unsigned bits
                = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
            mask |= std::uint64_t(bits) << i;
        }
        return mask;
    }
#endif
    std::uint64_t mask = 0;
    const int end = count - base < 64 ? count - base : 64;
    for (int i = 0; i < end; ++i)
        mask |= std::uint64_t(numbers[i] > row) << i;
    return mask;
}

} // namespace detail
} // namespace neighbours
