// SPDX-License-Identifier: LicenseRef-Koralith
// Row matrices and test data for the reduction core tests.
#pragma once

#include "reduction/core/float_rows.h"
#include "tests/support/recording_run_control.h"
#include "tests/support/row_matrix.h"
#include "tests/support/test_random.h"

#include <cstdint>

namespace reduction_test {

/// The rows as the reduction algorithms take them.
inline reduction::FloatRows view(const test_support::RowMatrix &m) {
    return {m.rows(), m.rowCount(), m.variableCount()};
}

inline test_support::RowMatrix uniformRows(int n, int nVariables, std::uint64_t seed,
                                           double scale = 1.0) {
    test_support::RowMatrix m(n, nVariables);
    test_support::TestRandom random(seed);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < nVariables; ++j)
            m.row(i)[j] = float(scale * random.uniform());
    return m;
}

/// Rows around a few well separated centres, each coordinate within spread of its centre.
inline test_support::RowMatrix clusteredRows(int n, int nVariables, int clusters,
                                             std::uint64_t seed, double spread = 0.5) {
    test_support::RowMatrix m(n, nVariables);
    test_support::TestRandom random(seed);
    for (int i = 0; i < n; ++i) {
        const int c = i % clusters;
        for (int j = 0; j < nVariables; ++j)
            m.row(i)[j] = float(10.0 * c + (j == 0 ? 0 : 3 * c) + spread * random.uniform());
    }
    return m;
}

} // namespace reduction_test
