// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/sampled_problem.h"

#include "assignment/core/customer_threads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace assignment {

// Fills its own arrays with the kept rows, a zero dummy row and scaled capacities, then points
// m_problem at them, so that problem is valid only while this object lives.
SampledProblem::SampledProblem(const Problem &problem, int stride, int threadCount) {
    const int P = problem.nProducts;
    // Rounds up: 10 customers at stride 4 keep 0, 4 and 8. The stride must be at least 1.
    const int C = (problem.nCustomers + stride - 1) / stride;
    const std::size_t row = std::size_t(P) * sizeof(float);
    m_revenue.allocate((std::size_t(C) + 1) * std::size_t(P));
#pragma omp parallel for schedule(static) num_threads(threadsForCustomers(C, threadCount))
    for (int i = 0; i < C; ++i)
        std::memcpy(m_revenue.data() + std::size_t(i) * std::size_t(P),
                    problem.revenue + std::size_t(i) * std::size_t(stride) * std::size_t(P), row);
    std::fill(m_revenue.data() + std::size_t(C) * std::size_t(P), m_revenue.end(), 0.0f);

    // Uses the rounded-up count, so 3/10 here, not 1/4: a capacity of 20 becomes 6.
    const double share = double(C) / double(problem.nCustomers);
    m_quantities.allocate(std::size_t(P));
    // A capacity of 1 would round to 0 and is raised to 1.
    for (int p = 0; p < P; ++p) {
        const int q = problem.maxQuantities[p];
        m_quantities[std::size_t(p)]
            = q > 0 ? std::max(1, int(std::min(double(q), std::round(double(q) * share)))) : 0;
    }
    m_problem.nProducts = P;
    m_problem.nCustomers = C;
    m_problem.revenue = m_revenue.data();
    m_problem.maxQuantities = m_quantities.data();
}

} // namespace assignment
