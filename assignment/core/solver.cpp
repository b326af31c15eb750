// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/solver.h"

#include "assignment/core/complex_search.h"
#include "assignment/core/feasible_solution.h"
#include "assignment/core/flow_start.h"
#include "assignment/core/greedy.h"
#include "assignment/core/lagrangian_start.h"
#include "assignment/core/simple_search.h"
#include "assignment/core/solver_state.h"
#include "assignment/core/written_solution.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"

#include <string>

namespace assignment {

namespace {

void warnWhenCapacityIsShort(const Problem &problem, int nAds, RunControl &run) {
    long long sumMax = 0;
    for (int p = 0; p < problem.nProducts; ++p)
        sumMax += problem.maxQuantities[p];
    const long long space = (long long)problem.nCustomers * nAds;
    // The number of products is added on purpose: a shortfall below it is left unreported.
    if (sumMax + problem.nProducts < space)
        run.log(kLogWarning,
                "Assignment WARNING: There will be some customers without any products: "
                "Total Number of products="
                    + std::to_string(sumMax)
                    + ", Total Number of \"space\"=" + std::to_string(space));
}

/// The written solution's line, for when the last line logged reports something else: the
/// simple search's last round before the repair to a feasible solution, a stopped phase, or a
/// solution met earlier (seen) that earns more than the searches' best.
void logWrittenSolution(const SolverState &state, const BestSolutions &best,
                        const Evaluation &simpleEnd, ComplexSearchEnd complexEnd, bool seen) {
    if (complexEnd == ComplexSearchEnd::BestReported && !seen)
        return;
    const Evaluation written = state.evaluate(best.run);
    if (complexEnd == ComplexSearchEnd::NotRun
        && written.expectedRevenue == simpleEnd.expectedRevenue
        && written.violations == simpleEnd.violations)
        return;
    state.run.log(kLogInformation, "Written solution: ER=" + logNumber(written.expectedRevenue)
                                       + "  nViolations=" + std::to_string(written.violations));
}

} // namespace

SolvedAssignment solveAssignment(const Problem &problem, const SolverSettings &settings,
                                 RunControl &run, StopFlags stopFlags) {
    const int seed = seedRandom(settings.seed);
    run.log(kLogInformation, "Computing Initial solution (seed=" + std::to_string(seed) + ")");
    warnWhenCapacityIsShort(problem, settings.nAds, run);

    // The bound's and the flow's working memory is gone before the searches allocate their own.
    FlowStart flowStart;
    if (settings.lagrangianStart) {
        flowStart = startFromFlow(problem, settings.nAds, run, stopFlags, settings.threadCount);
        // The searches keep the customers' number of products; they cannot better an optimum,
        // nor the flow's placement of a served set unless the complex search is asked for.
        if (flowStart.stopped || flowStart.optimal || settings.highLevelIteration == 0) {
            logStartLine(run, startEvaluation(flowStart.solution, flowStart.er));
            if (emptyWhenNothingEarnsMore(problem, flowStart.solution)) {
                flowStart.er = 0.0;
                run.log(kLogInformation, "Written solution: ER=0  nViolations=0");
            }
            const BoundReport bound{flowStart.er, flowStart.upperBound, flowStart.optimal};
            run.log(kLogInformation, resultLine(bound));
            return {std::move(flowStart.solution), bound};
        }
    }

    BestSolutions best;
    // With a negative margin the searches complete customers with products that lower the ER
    // and may end below a solution they met, the start or a round; so what they met competes.
    // Without one they end below what they met only now and then, and their result is written as
    // it always was: ordinary tables stay as they were.
    best.keepSeen = hasNegativeRevenue(problem);
    std::optional<BoundReport> bound;
    {
        SolverState state(problem, settings, run, stopFlags);
        const Evaluation start = settings.lagrangianStart ? adoptStart(state, flowStart.solution)
                                                          : buildGreedySolution(state);
        offerSeen(best, state.current.solution(), start);
        state.allocateSearchMemory();
        const Evaluation simpleEnd = runSimpleSearch(state, start.expectedRevenue, best);
        // The simple search may end with customers that hold some but not X products; only a
        // feasible solution is ever kept as the best.
        best.runER = makeFeasible(state, best.run).expectedRevenue;
        if (settings.lagrangianStart && flowStart.er > best.runER) {
            best.run = std::move(flowStart.solution);
            best.runER = flowStart.er;
        }
        const ComplexSearchEnd complexEnd = runComplexSearch(state, best);
        const bool seen = keepBestSeen(problem, best);
        logWrittenSolution(state, best, simpleEnd, complexEnd, seen);
        if (settings.lagrangianStart) {
            bound = BoundReport{best.runER, flowStart.upperBound, false};
            run.log(kLogInformation, resultLine(*bound));
        }
        run.log(kLogInformation, "Free-up Tabu temporary working memory space");
    }
    return {std::move(best.run), bound};
}

} // namespace assignment
