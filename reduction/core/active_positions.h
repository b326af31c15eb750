// SPDX-License-Identifier: LicenseRef-Koralith
// A set of positions 0 to n - 1 that only shrinks, with fast steps to the next member either way.
#pragma once

#include <cstdint>
#include <vector>

namespace reduction {

/// Starts with every position of 0 to n - 1. Positions are bits of 64-bit words; each level above
/// keeps one bit per word of the level below (set when that word is not empty), so stepping over
/// any number of removed positions costs a few word operations: O(log64 n) per step, n / 8 bytes
/// and a little more in all.
class ActivePositions {
public:
    explicit ActivePositions(int n = 0);

    bool contains(int position) const {
        return (m_levels[0][position >> 6] >> (position & 63)) & 1u;
    }
    void erase(int position);
    /// The smallest member at or above position, or -1.
    int nextFrom(int position) const;
    /// The largest member at or below position, or -1.
    int previousFrom(int position) const;

private:
    std::vector<std::vector<std::uint64_t>> m_levels; // [0] has one bit per position
    int m_size;
};

} // namespace reduction
