// SPDX-License-Identifier: LicenseRef-Koralith
// Small dense problems for solver tests, built from plain revenue tables.
#pragma once

#include "assignment/core/problem.h"

#include <cstdint>
#include <vector>

namespace assignment {
namespace testing {

/// Owns the arrays a Problem points into. revenues[c][p] are expected revenues (probability ×
/// margin); they are stored with the offset the loader adds, and the dummy row is appended.
struct ProblemData {
    ProblemData(const std::vector<std::vector<double>> &revenues, std::vector<int> maxQuantities)
        : quantities(std::move(maxQuantities)) {
        const int P = int(quantities.size());
        const int C = int(revenues.size());
        matrix.assign(std::size_t(C + 1) * std::size_t(P), 0.0f);
        for (int c = 0; c < C; ++c)
            for (int p = 0; p < P; ++p)
                matrix[std::size_t(c) * P + p] = storedRevenue(revenues[c][p], 1.0);
        problem.nProducts = P;
        problem.nCustomers = C;
        problem.revenue = matrix.data();
        problem.maxQuantities = quantities.data();
    }
    ProblemData(const ProblemData &) = delete;
    ProblemData &operator=(const ProblemData &) = delete;

    std::vector<int> quantities;
    std::vector<float> matrix;
    Problem problem;
};

/// A seeded random instance: probabilities in [0, 1) times margins in [1, 10).
inline std::vector<std::vector<double>> randomRevenues(int customers, int products,
                                                       std::uint32_t seed) {
    std::uint64_t state = seed * 6364136223846793005ull + 1442695040888963407ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    };
    std::vector<double> margins(static_cast<std::size_t>(products));
    for (double &m : margins)
        m = 1.0 + 9.0 * next();
    std::vector<std::vector<double>> revenues(
        static_cast<std::size_t>(customers),
        std::vector<double>(static_cast<std::size_t>(products)));
    for (auto &row : revenues)
        for (int p = 0; p < products; ++p)
            row[std::size_t(p)] = next() * margins[std::size_t(p)];
    return revenues;
}

} // namespace testing
} // namespace assignment
