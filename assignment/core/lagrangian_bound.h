// SPDX-License-Identifier: LicenseRef-Koralith
// The upper bound of the Lagrangian relaxation, minimised over the multipliers, and the best
// feasible assignment met on the way.
#pragma once

#include "assignment/core/problem.h"
#include "assignment/core/solution.h"
#include "plugin/support/checked_vector.h"

#include <string>

class RunControl;

namespace assignment {

struct LagrangianSettings {
    /// Subgradient steps with the Polyak step length before the coordinate sweeps; at least 0.
    /// They bring all multipliers near their values at once, which single coordinates cannot.
    int subgradientSteps = 30;
    int fillInterval = 10; ///< a feasible fill every this many subgradient steps; at least 1
    int maxSweeps = 50;    ///< most sweeps of exact steps over all products
    /// The sweeps end once one lowers the bound by less than this share of it.
    double sweepTolerance = 1e-7;
    int threadCount = 0; ///< a limit as runThreadCount takes it (below 1: the OpenMP maximum)
    /// P multipliers (each at least 0) to start from, in place of 0; null: 0.
    const double *start = nullptr;
};

enum class BoundOutcome {
    Converged,  ///< the last sweep gained less than the tolerance, or the choices were feasible
    SweepLimit, ///< maxSweeps sweeps were made
    PhaseEnded, ///< the continue-minor flag was cleared: the run goes on from here
    Stopped     ///< the run stopped or the continue-all flag was cleared
};

struct LagrangianBound {
    BoundOutcome outcome = BoundOutcome::Converged;
    /// P multipliers, each at least 0 (0 for products without capacity): those of the lowest
    /// bound found.
    CheckedVector<double> multipliers;
    /// The bound at multipliers plus its rounding margin: never below the ER of any feasible
    /// assignment, as the solver computes ER.
    double upperBound = 0.0;
    /// The best feasible assignment among the fills: every customer with 0 or X different
    /// products, no product above its maximum quantity, lists by decreasing revenue.
    Solution bestFill;
    double fillER = 0.0; ///< its ER
    int iterations = 0;  ///< subgradient steps plus sweeps
};

/// Minimises the bound of the Lagrangian relaxation (lagrangian_relaxation.h) over the
/// multipliers from 0: subgradient steps of length θ·(UB − best fill ER) / |g|², θ from 1 and
/// halved after 5 steps without a lower bound, then exact coordinate steps product by product
/// (lagrangian_coordinate_sweep.h). Fills a feasible assignment every fillInterval subgradient
/// steps and after every sweep (lagrangian_fill.h). Arms the continue-minor flag first and polls
/// the run and both flags after every step; also when stopped, bestFill holds a feasible
/// assignment. Logs "Lagrangian bound: iteration N, upper bound U, feasible ER F" when the bound
/// has improved and a second has passed since the last such line, and once at the end. Needs
/// nAds >= 1; draws no random numbers; the result does not depend on the thread count.
LagrangianBound minimiseLagrangianBound(const Problem &problem, int nAds,
                                        const LagrangianSettings &settings, RunControl &run,
                                        StopFlags stopFlags = {});

/// An upper bound as the log shows it: rounded up to 2 decimals, so that the text is never
/// below the bound.
std::string upperBoundText(double upperBound);
/// An ER as the log of the bound shows it: 2 decimals.
std::string revenueText(double er);
/// 100·(upperBound − er) / upperBound rounded up to 4 decimals, so that the text is never below
/// the true gap of er.
std::string gapText(double er, double upperBound);

} // namespace assignment
