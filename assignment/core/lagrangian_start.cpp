// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/lagrangian_start.h"

#include "assignment/core/lagrangian_bound.h"
#include "plugin/support/run_control.h"

namespace assignment {

Evaluation adoptStart(SolverState &state, const Solution &start) {
    for (int c = 0; c < state.nCustomers; ++c) {
        for (int j = 0; j < start.count(c); ++j)
            state.current.give(c, start.product(c, j));
        state.resortCustomer(c);
    }
    state.restartVisitOrders();

    const Evaluation result = state.evaluate();
    state.run.log(kLogInformation, "Initial solution: ER=" + logNumber(result.expectedRevenue)
                                       + "   nViolations=" + std::to_string(result.violations)
                                       + "  nAds=" + std::to_string(result.assignments));
    return result;
}

std::string gapLine(double er, double upperBound) {
    return "Best solution ER=" + revenueText(er) + " is within " + gapText(er, upperBound)
           + " % of the upper bound " + upperBoundText(upperBound);
}

} // namespace assignment
