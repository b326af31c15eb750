// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/distance_set.h"

#include <cstring>

namespace reduction {

std::uint32_t DistanceSet::bitsOf(float distance) {
    distance += 0.0f; // -0 and +0 are one distance
    std::uint32_t bits;
    std::memcpy(&bits, &distance, sizeof bits);
    return bits;
}

std::size_t DistanceSet::slotOf(std::uint32_t bits) const {
    const std::size_t mask = m_slots.size() - 1;
    // Mixed, so that the close distances of one query spread over the table.
    std::uint32_t hash = bits * 0x9E3779B1u;
    hash ^= hash >> 16;
    std::size_t slot = hash & mask;
    while (m_slots[slot] != kEmpty && m_slots[slot] != bits)
        slot = (slot + 1) & mask;
    return slot;
}

bool DistanceSet::insert(float distance, float floor) {
    if (2 * (m_count + 1) > m_slots.size())
        rebuild(floor);
    const std::uint32_t bits = bitsOf(distance);
    const std::size_t slot = slotOf(bits);
    if (m_slots[slot] == bits)
        return false;
    m_slots[slot] = bits;
    ++m_count;
    return true;
}

void DistanceSet::rebuild(float floor) {
    // The distances still asked for: those at or above floor.
    CheckedVector<std::uint32_t> kept;
    for (std::uint32_t bits : m_slots) {
        float distance;
        std::memcpy(&distance, &bits, sizeof distance);
        if (bits != kEmpty && !(distance < floor))
            kept.push_back(bits);
    }
    // At most a quarter full after the rebuild, so that it comes again only after as many
    // insertions as it moved distances.
    std::size_t size = 16;
    while (size < 4 * (kept.size() + 1))
        size *= 2;
    m_slots.assign(size, kEmpty);
    for (std::uint32_t bits : kept)
        m_slots[slotOf(bits)] = bits;
    m_count = kept.size();
}

} // namespace reduction
