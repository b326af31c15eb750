// SPDX-License-Identifier: LicenseRef-Koralith
// Point sets for the kernel tests: uniform rows, and rows on a grid where distances tie.
#pragma once

#include "tests/support/row_matrix.h"
#include "tests/support/test_random.h"

#include <cstdint>

namespace neighbours_test {

/// Rows with uniform coordinates in [low, high).
inline test_support::RowMatrix uniformRows(int n, int nVariables, std::uint64_t seed,
                                           double low = 0, double high = 1) {
    test_support::RowMatrix m(n, nVariables);
    test_support::TestRandom random(seed);
    for (int i = 0; i < n; ++i)
        for (int v = 0; v < nVariables; ++v)
            m.row(i)[v] = float(random.uniform(low, high));
    return m;
}

/// Rows on a small integer grid, so that many distances tie exactly.
inline test_support::RowMatrix gridRows(int n, int nVariables, std::uint64_t seed, int cells) {
    test_support::RowMatrix m(n, nVariables);
    test_support::TestRandom random(seed);
    for (int i = 0; i < n; ++i)
        for (int v = 0; v < nVariables; ++v)
            m.row(i)[v] = float(random.integer(0, cells - 1));
    return m;
}

} // namespace neighbours_test
