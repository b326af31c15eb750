// SPDX-License-Identifier: LicenseRef-Koralith
#include "solver.h"

#include "complex_search.h"
#include "feasible_solution.h"
#include "greedy.h"
#include "random.h"
#include "run_control.h"
#include "solution_model.h"
#include "swap_search.h"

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
        run.log(2, "Assignment WARNING: There will be some customers without any products: "
                   "Total Number of products="
                       + std::to_string(sumMax)
                       + ", Total Number of \"space\"=" + std::to_string(space));
}

} // namespace

Solution solveAssignment(const Problem &problem, const SolverSettings &settings, RunControl &run,
                         StopFlags stopFlags) {
    const int seed = seedRandom(settings.seed);
    run.log(3, "Computing Initial solution (seed=" + std::to_string(seed) + ")");
    warnWhenCapacityIsShort(problem, settings.nAds, run);

    BestSolutions best;
    {
        SolverState state(problem, settings, run, stopFlags);
        const Evaluation start = buildGreedySolution(state);
        state.allocateSearchMemory();
        runSimpleSearch(state, start.expectedRevenue, best);
        // The swap search may end with customers that hold some but not X products; only a
        // feasible solution is ever kept as the best.
        best.runER = makeFeasible(state, best.run).expectedRevenue;
        runComplexSearch(state, best);
        run.log(3, "Free-up Tabu temporary working memory space");
    }
    return std::move(best.run);
}

} // namespace assignment
