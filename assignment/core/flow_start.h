// SPDX-License-Identifier: LicenseRef-Koralith
// The start of a run with the Lagrangian option: the multipliers of the bound, then the exact
// flow that places the products.
#pragma once

#include "assignment/core/lagrangian_bound.h"
#include "assignment/core/problem.h"
#include "assignment/core/solution.h"

class RunControl;

namespace assignment {

struct FlowStart {
    /// Feasible: every customer with 0 or X different products, no product above its capacity,
    /// lists by decreasing revenue.
    Solution solution;
    double er = 0.0; ///< its ER, summed as the solver's evaluation sums it
    /// Never below the ER of any feasible assignment: the lowest bound met, with its margin.
    double upperBound = 0.0;
    /// No assignment is better beyond the rounding of the sums: the bound at the flow's
    /// multipliers, margin included, is within twice that margin of er.
    bool optimal = false;
    bool stopped = false; ///< the run or the continue-all flag ended the start
};

/// X = 1: the optimum, by the min-cost flow (transport_flow.h) started at the bound's
/// multipliers. X >= 2: the customers the bound's fill serves get their best products from the
/// flow, then the served set is improved customer by customer (served_set_search.h). A problem of
/// more than 32768 customers (4096 with X = 1) takes the multipliers of a sample of every 16th
/// customer (solved the same way, recursively) and makes one exact sweep from them (X >= 2)
/// before its own flow, so that its time grows with its size, not faster. Logs the bound's line and
/// "Transport flow: ..." with the flow's result. The bound and the flow each arm the continue-minor
/// flag: clearing it ends that phase and the start goes on with what it has. A stop of the run or
/// of the continue-all flag leaves the best feasible assignment found. Draws no random numbers; the
/// result does not depend on the thread count.
FlowStart startFromFlow(const Problem &problem, int nAds, RunControl &run, StopFlags stopFlags,
                        int threadCount = 0);

/// The bound startFromFlow starts its flow from, with the same sample (no line is logged of the
/// sample's solve): for a measurement of the flow alone.
LagrangianBound flowStartBound(const Problem &problem, int nAds, RunControl &run,
                               StopFlags stopFlags, int threadCount = 0);

/// ER as the solver evaluates a solution: the stored revenues summed, customer by customer, then
/// the offset taken off once per assignment.
double solutionER(const Problem &problem, const Solution &solution);

} // namespace assignment
