// SPDX-License-Identifier: LicenseRef-Koralith
// Exact answers for tiny instances, by trying every assignment, and the tiny instances themselves.
#pragma once

#include "assignment/core/problem.h"
#include "tests/assignment/problem_builder.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace assignment {
namespace testing {

/// The best ER over every assignment in which each customer holds 0 or X distinct products and
/// no capacity is exceeded, from the same stored floats the solver sees. With served given, the
/// customers it marks hold exactly X products and the others none; -1 when no such assignment
/// fits the capacities.
inline double exhaustiveOptimum(const Problem &problem, int X,
                                const std::vector<bool> *served = nullptr) {
    const int P = problem.nProducts;
    const int C = problem.nCustomers;
    std::vector<std::vector<int>> sets;
    for (int mask = 0; mask < (1 << P); ++mask) {
        if (__builtin_popcount(unsigned(mask)) != X)
            continue;
        std::vector<int> set;
        for (int p = 0; p < P; ++p)
            if (mask & (1 << p))
                set.push_back(p);
        sets.push_back(set);
    }
    const std::vector<std::vector<int>> nothing{{}};
    std::vector<int> remaining(problem.maxQuantities, problem.maxQuantities + P);
    double best = -1.0;
    std::function<void(int, double)> visit = [&](int c, double er) {
        if (c == C) {
            best = std::max(best, er);
            return;
        }
        std::vector<std::vector<int>> options
            = served ? ((*served)[std::size_t(c)] ? sets : nothing) : nothing;
        if (!served)
            options.insert(options.end(), sets.begin(), sets.end());
        for (const auto &set : options) {
            bool fits = true;
            for (int p : set)
                fits = fits && remaining[std::size_t(p)] > 0;
            if (!fits)
                continue;
            double gain = 0.0;
            for (int p : set) {
                --remaining[std::size_t(p)];
                gain += double(problem.revenue[std::size_t(c) * P + p]) - kRevenueOffset;
            }
            visit(c + 1, er + gain);
            for (int p : set)
                ++remaining[std::size_t(p)];
        }
    };
    visit(0, 0.0);
    return best;
}

/// Seeded revenues for C customers and P products; product p's quantity is
/// 1 + (a × seed + b × p) mod C, so that capacities bind on some instances and not on others.
inline ProblemData tinyProblem(std::uint32_t seed, int C, int P, std::uint32_t a, std::uint32_t b) {
    std::vector<int> quantities(static_cast<std::size_t>(P));
    for (int p = 0; p < P; ++p)
        quantities[std::size_t(p)] = 1 + int((seed * a + std::uint32_t(p) * b) % std::uint32_t(C));
    return ProblemData(randomRevenues(C, P, seed), quantities);
}

} // namespace testing
} // namespace assignment
