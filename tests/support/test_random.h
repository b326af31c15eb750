// SPDX-License-Identifier: LicenseRef-Koralith
// A small deterministic generator for test data, the same with every standard library.
#pragma once

#include <cstdint>

namespace test_support {

/// A 64-bit linear congruential generator: test data from it do not depend on the platform, as
/// the standard distributions' would.
class TestRandom {
public:
    explicit TestRandom(std::uint64_t seed) : m_state(seed * 2654435761u + 1) {}
    /// Uniform in [0, 1).
    double uniform() {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return double(m_state >> 11) * (1.0 / 9007199254740992.0);
    }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    /// An integer of low to high, both included.
    int integer(int low, int high) { return low + int(uniform() * (high - low + 1)); }

private:
    std::uint64_t m_state;
};

} // namespace test_support
