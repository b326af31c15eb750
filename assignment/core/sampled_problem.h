// SPDX-License-Identifier: LicenseRef-Koralith
// A problem of every stride-th customer, with the capacities cut in proportion.
#pragma once

#include "assignment/core/checked_array.h"
#include "assignment/core/problem.h"

namespace assignment {

/// Customers 0, stride, 2·stride, … of a problem and capacities max(1, round(Q·share)) for the
/// share of customers kept: a problem sixteen times smaller, say, whose best multipliers are
/// close to those of the whole one (they price the same customers, only fewer of them).
class SampledProblem {
public:
    SampledProblem(const Problem &problem, int stride, int threadCount);
    SampledProblem(const SampledProblem &) = delete;
    SampledProblem &operator=(const SampledProblem &) = delete;

    const Problem &problem() const { return m_problem; }

private:
    CheckedArray<float> m_revenue;
    CheckedArray<int> m_quantities;
    Problem m_problem;
};

} // namespace assignment
