// SPDX-License-Identifier: LicenseRef-Koralith
// The benchmarks' generator of synthetic data: the same numbers with every standard library.
#pragma once

#include <cmath>
#include <cstdint>

namespace bench {

/// SplitMix64, with uniform and Gaussian draws built on it.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    /// Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    /// Standard normal (Box-Muller).
    double gaussian() {
        const double u = 1.0 - uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * 3.141592653589793 * uniform());
    }

private:
    std::uint64_t m_state;
};

} // namespace bench
