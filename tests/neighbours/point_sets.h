// SPDX-License-Identifier: LicenseRef-Koralith
// Small float row matrices for the kernel tests, stored the way the operators store their rows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace neighbours_test {

/// n rows of nVariables floats, each row 16-byte aligned and padded to a multiple of 4 floats,
/// with the array of row pointers the kernel takes.
class RowMatrix {
public:
    RowMatrix(int nRows, int nVariables)
        : m_nVariables(nVariables), m_stride((nVariables + 3) / 4 * 4),
          m_storage(new float[std::size_t(nRows) * (m_stride > 0 ? m_stride : 4) + 4]()),
          m_rows(nRows) {
        // new[] of float only guarantees float alignment; start at the first 16-byte boundary.
        auto address = reinterpret_cast<std::uintptr_t>(m_storage.get());
        float *base = reinterpret_cast<float *>((address + 15) & ~std::uintptr_t(15));
        for (int i = 0; i < nRows; ++i)
            m_rows[i] = base + std::size_t(i) * m_stride;
    }

    int rowCount() const { return int(m_rows.size()); }
    int variableCount() const { return m_nVariables; }
    float *row(int i) { return m_rows[i]; }
    const float *row(int i) const { return m_rows[i]; }
    const float *const *rows() const { return m_rows.data(); }

private:
    int m_nVariables;
    int m_stride;
    std::unique_ptr<float[]> m_storage;
    std::vector<float *> m_rows;
};

/// A small deterministic generator for test data (a 64-bit linear congruential generator, so
/// the data are the same with every standard library).
class TestRandom {
public:
    explicit TestRandom(std::uint64_t seed) : m_state(seed * 2654435761u + 1) {}
    /// Uniform in [0, 1).
    double uniform() {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return double(m_state >> 11) * (1.0 / 9007199254740992.0);
    }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    int integer(int low, int high) { return low + int(uniform() * (high - low + 1)); }

private:
    std::uint64_t m_state;
};

/// Rows with uniform coordinates in [low, high).
inline RowMatrix uniformRows(int n, int nVariables, std::uint64_t seed, double low = 0,
                             double high = 1) {
    RowMatrix m(n, nVariables);
    TestRandom random(seed);
    for (int i = 0; i < n; ++i)
        for (int v = 0; v < nVariables; ++v)
            m.row(i)[v] = float(random.uniform(low, high));
    return m;
}

/// Rows on a small integer grid, so that many distances tie exactly.
inline RowMatrix gridRows(int n, int nVariables, std::uint64_t seed, int cells) {
    RowMatrix m(n, nVariables);
    TestRandom random(seed);
    for (int i = 0; i < n; ++i)
        for (int v = 0; v < nVariables; ++v)
            m.row(i)[v] = float(random.integer(0, cells - 1));
    return m;
}

} // namespace neighbours_test
