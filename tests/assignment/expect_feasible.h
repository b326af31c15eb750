// SPDX-License-Identifier: LicenseRef-Koralith
// The feasibility check of solver tests, from the problem's own arrays and nothing of the solver.
#pragma once

#include "assignment/core/problem.h"
#include "assignment/core/solution.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace assignment {
namespace testing {

/// Checks that solution serves every customer with none or X different products within every
/// capacity, and returns its ER.
inline double expectFeasible(const Problem &problem, const Solution &solution, int X) {
    EXPECT_EQ(solution.customerCount(), problem.nCustomers);
    std::vector<int> holders(static_cast<std::size_t>(problem.nProducts), 0);
    double er = 0.0;
    for (int c = 0; c < solution.customerCount(); ++c) {
        const int n = solution.count(c);
        EXPECT_TRUE(n == 0 || n == X) << "customer " << c << " holds " << n;
        for (int j = 0; j < n; ++j) {
            const int p = solution.product(c, j);
            EXPECT_EQ(solution.indexOf(c, p), j) << "customer " << c << " holds " << p << " twice";
            ++holders[std::size_t(p)];
            er += double(problem.revenue[std::size_t(c) * problem.nProducts + p]) - kRevenueOffset;
        }
    }
    for (int p = 0; p < problem.nProducts; ++p)
        EXPECT_LE(holders[std::size_t(p)], problem.maxQuantities[p]) << "product " << p;
    return er;
}

} // namespace testing
} // namespace assignment
