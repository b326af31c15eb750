// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/written_solution.h"

namespace assignment {

// Guards the final answer against placements that earn less than an empty one. Stored revenues
// include an offset, so a negative revenue is one below the offset's float form. A run's result
// gives way to a better one seen on the way; failing that, it is emptied if its pairs sum to less
// than 0.
bool hasNegativeRevenue(const Problem &problem) {
    const float storedOffset = float(kRevenueOffset);
    const std::size_t pairs = std::size_t(problem.nCustomers) * std::size_t(problem.nProducts);
    for (std::size_t i = 0; i < pairs; ++i)
        if (problem.revenue[i] < storedOffset)
            return true;
    return false;
}

// Revenues of 2 and -3 sum to -1 and give true; a sum of exactly 0 does not.
bool earnsLessThanNothing(const Problem &problem, const Solution &solution) {
    // Against the offset as stored, so that a revenue of 0 adds exactly 0.
    const double storedOffset = double(float(kRevenueOffset));
    const std::size_t P = std::size_t(problem.nProducts);
    double gain = 0.0;
    for (int c = 0; c < solution.customerCount(); ++c) {
        const float *row = problem.revenue + std::size_t(c) * P;
        for (int j = 0; j < solution.count(c); ++j)
            gain += double(row[solution.product(c, j)]) - storedOffset;
    }
    return gain < 0.0;
}

bool emptyWhenNothingEarnsMore(const Problem &problem, Solution &solution) {
    if (!earnsLessThanNothing(problem, solution))
        return false;
    for (int c = 0; c < solution.customerCount(); ++c)
        solution.clearCustomer(c);
    return true;
}

void offerSeen(BestSolutions &best, const Solution &solution, const Evaluation &evaluation) {
    // Strictly greater, so the earlier of two equal solutions stays and no copy is made.
    if (best.keepSeen && evaluation.violations == 0 && evaluation.expectedRevenue > best.seenER) {
        best.seen = solution;
        best.seenER = evaluation.expectedRevenue;
    }
}

bool keepBestSeen(const Problem &problem, BestSolutions &best) {
    if (best.seen.customerCount() > 0 && best.seenER > best.runER) {
        best.run = best.seen;
        best.runER = best.seenER;
        return true;
    }
    if (!emptyWhenNothingEarnsMore(problem, best.run))
        return false;
    // An empty placement earns 0, so the recorded ER has to follow.
    best.runER = 0.0;
    return true;
}

} // namespace assignment
