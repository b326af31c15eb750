// SPDX-License-Identifier: LicenseRef-Koralith
// Keys as unsigned integers whose order is the order in which the host's sorts put the values.
#pragma once

#include <cstdint>
#include <cstring>

namespace neighbours {

/// NaN or -0: values with no integer of their own in that order (every NaN sorts alike, after
/// +infinity, and -0 equals +0).
inline bool isUnorderedKey(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    constexpr std::uint64_t kSign = 0x8000000000000000ull;
    return bits == kSign || (bits & ~kSign) > 0x7ff0000000000000ull;
}

/// value's integer: negative values reversed below the positive ones, -0 as +0, every NaN alike
/// and last.
inline std::uint64_t orderedKey(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    constexpr std::uint64_t kSign = 0x8000000000000000ull;
    if ((bits & ~kSign) > 0x7ff0000000000000ull)
        return ~std::uint64_t(0);
    if (bits == kSign)
        bits = 0;
    return (bits & kSign) ? ~bits : bits | kSign;
}

/// The value whose integer is key, for values that are neither NaN nor -0.
inline double valueOfOrderedKey(std::uint64_t key) {
    constexpr std::uint64_t kSign = 0x8000000000000000ull;
    const std::uint64_t bits = (key & kSign) ? key & ~kSign : ~key;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

/// orderedKey for a float.
inline std::uint32_t orderedKey(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & 0x7fffffffu) > 0x7f800000u)
        return ~std::uint32_t(0);
    if (bits == 0x80000000u)
        bits = 0;
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

} // namespace neighbours
