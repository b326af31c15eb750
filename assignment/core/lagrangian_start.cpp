// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/lagrangian_start.h"

#include "plugin/support/run_control.h"

namespace assignment {

// Hands over the pairs customer by customer; each list is re-sorted once its products are all in,
// and the visit orders restart only when every customer is done.
Evaluation adoptStart(SolverState &state, const Solution &start) {
    for (int c = 0; c < state.nCustomers; ++c) {
        for (int j = 0; j < start.count(c); ++j)
            state.current.give(c, start.product(c, j));
        state.resortCustomer(c);
    }
    state.restartVisitOrders();

    // Evaluated from the state itself, so the logged figures describe what was actually adopted.
    const Evaluation result = state.evaluate();
    logStartLine(state.run, result);
    return result;
}

Evaluation startEvaluation(const Solution &solution, double er) {
    Evaluation evaluation;
    // The ER is taken on trust from the caller; only the assignments are counted here.
    evaluation.expectedRevenue = er;
    evaluation.assignments = solution.totalAssignments();
    return evaluation;
}

void logStartLine(RunControl &run, const Evaluation &evaluation) {
    run.log(kLogInformation, "Initial solution: ER=" + logNumber(evaluation.expectedRevenue)
                                 + "   nViolations=" + std::to_string(evaluation.violations)
                                 + "  nAds=" + std::to_string(evaluation.assignments));
}

} // namespace assignment
