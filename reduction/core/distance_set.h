// SPDX-License-Identifier: LicenseRef-Koralith
// A set of arc distances that forgets the distances the arc pass has left behind.
#pragma once

#include "plugin/support/checked_vector.h"

#include <cstdint>

namespace reduction {

/// Distances (never NaN) in one flat table, probed linearly. Nothing is ever erased one by one:
/// when the table fills up, distances below the floor the caller gives are dropped, as the caller
/// never asks for them again. A node-based set spent most of its time following pointers.
class DistanceSet {
public:
    /// Adds distance; false when it was there already. Distances below floor may be dropped
    /// first, and may be reported as absent from then on.
    bool insert(float distance, float floor);

private:
    // The bits of distance, with -0 taken as +0: equal distances have equal bits.
    static std::uint32_t bitsOf(float distance);
    // The slot distance's bits are in, or the empty slot where they would go.
    std::size_t slotOf(std::uint32_t bits) const;
    void rebuild(float floor);

    static constexpr std::uint32_t kEmpty = ~std::uint32_t(0); // a NaN's bits
    CheckedVector<std::uint32_t> m_slots;                      // a power of two of them, or none
    std::size_t m_count = 0;
};

} // namespace reduction
