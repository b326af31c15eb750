// SPDX-License-Identifier: LicenseRef-Koralith
// Point sets for the kernel tests: uniform rows, clustered rows, and rows on a grid where
// distances tie.
#pragma once

#include "tests/support/row_matrix.h"
#include "tests/support/test_random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

/// Rows around `clusters` centres in [0, 10): Gaussian, of spread 0.3 to 1 by cluster, and of
/// unequal weight, as most tables of many variables are.
inline test_support::RowMatrix clusteredRows(int n, int nVariables, int clusters,
                                             std::uint64_t seed) {
    test_support::RowMatrix m(n, nVariables);
    test_support::TestRandom random(seed);
    std::vector<double> centres(std::size_t(clusters) * std::size_t(nVariables));
    std::vector<double> spread(static_cast<std::size_t>(clusters));
    for (double &c : centres)
        c = random.uniform(0, 10);
    for (double &s : spread)
        s = random.uniform(0.3, 1);
    for (int i = 0; i < n; ++i) {
        // The square of a uniform draw: the first clusters are the heaviest.
        const double u = random.uniform();
        const int c = std::min(clusters - 1, int(u * u * clusters));
        for (int v = 0; v < nVariables; ++v) {
            // A sum of four uniform draws is near enough a Gaussian for neighbours.
            double g = random.uniform() + random.uniform() + random.uniform() + random.uniform();
            g = (g - 2) * std::sqrt(3.0);
            m.row(i)[v] = float(centres[std::size_t(c) * std::size_t(nVariables) + std::size_t(v)]
                                + spread[std::size_t(c)] * g);
        }
    }
    return m;
}

} // namespace neighbours_test
