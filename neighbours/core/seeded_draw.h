// SPDX-License-Identifier: LicenseRef-Koralith
// Random choices that are a function of a seed and of what they are for, not of the order in
// which threads make them: the same for every thread count.
#pragma once

#include <cstdint>

namespace neighbours {
namespace detail {

/// SplitMix64's finaliser: every bit of the result depends on every bit of z.
inline std::uint64_t mixBits(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

/// A 64-bit draw for the pair (a, b) under seed: the same pair always draws the same number.
inline std::uint64_t seededDraw(std::uint64_t seed, std::uint64_t a, std::uint64_t b) {
    return mixBits(seed + mixBits(a * 0x9e3779b97f4a7c15ull + b));
}

} // namespace detail
} // namespace neighbours
