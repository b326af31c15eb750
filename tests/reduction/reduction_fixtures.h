// SPDX-License-Identifier: LicenseRef-Koralith
// Row matrices and test data for the reduction core tests.
#pragma once

#include "float_rows.h"
#include "recording_run_control.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace reduction_test {

/// n rows of nVariables floats stored as the operator stores them: each row 16-byte aligned and
/// padded to a multiple of 4 floats.
class RowMatrix {
public:
    RowMatrix(int nRows, int nVariables)
        : m_nVariables(nVariables), m_stride(reduction::paddedFloats(nVariables)),
          m_storage(new float[std::size_t(nRows) * (m_stride > 0 ? m_stride : 4) + 4]()),
          m_rows(static_cast<std::size_t>(nRows)) {
        auto address = reinterpret_cast<std::uintptr_t>(m_storage.get());
        float *base = reinterpret_cast<float *>((address + 15) & ~std::uintptr_t(15));
        for (int i = 0; i < nRows; ++i)
            m_rows[i] = base + std::size_t(i) * m_stride;
    }

    float *row(int i) { return m_rows[i]; }
    const float *row(int i) const { return m_rows[i]; }
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    int variableCount() const { return m_nVariables; }
    reduction::FloatRows view() const {
        return {const_cast<const float *const *>(m_rows.data()), rowCount(), m_nVariables};
    }

private:
    int m_nVariables;
    int m_stride;
    std::unique_ptr<float[]> m_storage;
    std::vector<float *> m_rows;
};

/// A deterministic generator for test data, the same with every standard library.
class TestRandom {
public:
    explicit TestRandom(std::uint64_t seed) : m_state(seed * 2654435761u + 1) {}
    double uniform() {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return double(m_state >> 11) * (1.0 / 9007199254740992.0);
    }
    int integer(int low, int high) { return low + int(uniform() * (high - low + 1)); }

private:
    std::uint64_t m_state;
};

inline RowMatrix uniformRows(int n, int nVariables, std::uint64_t seed, double scale = 1.0) {
    RowMatrix m(n, nVariables);
    TestRandom random(seed);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < nVariables; ++j)
            m.row(i)[j] = float(scale * random.uniform());
    return m;
}

/// Rows around a few well separated centres, each coordinate within spread of its centre.
inline RowMatrix clusteredRows(int n, int nVariables, int clusters, std::uint64_t seed,
                               double spread = 0.5) {
    RowMatrix m(n, nVariables);
    TestRandom random(seed);
    for (int i = 0; i < n; ++i) {
        const int c = i % clusters;
        for (int j = 0; j < nVariables; ++j)
            m.row(i)[j] = float(10.0 * c + (j == 0 ? 0 : 3 * c) + spread * random.uniform());
    }
    return m;
}

} // namespace reduction_test
