// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/complex_search.h"

#include "assignment/core/shift_moves.h"
#include "assignment/core/simple_search.h"
#include "assignment/core/written_solution.h"
#include "plugin/support/run_control.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace assignment {

namespace {

/// The run and the "stop all" flag allow the search to go on (the minor flag ends phases only).
bool searchMayGoOn(const SolverState &state) {
    return state.run.running() && state.stopFlags.allMayContinue();
}

bool phaseMayGoOn(const SolverState &state) {
    return searchMayGoOn(state) && state.stopFlags.minorMayContinue();
}

/// The phase best becomes the run's best when it is feasible and earns more. Returns its
/// evaluation.
Evaluation adoptPhaseBest(const SolverState &state, BestSolutions &best) {
    const Evaluation phaseBest = state.evaluate(best.phase.solution);
    if (phaseBest.violations == 0 && phaseBest.expectedRevenue > best.runER) {
        best.run = best.phase.solution;
        best.runER = phaseBest.expectedRevenue;
    }
    return phaseBest;
}

/// Counts the assignments and the infeasibility of the current solution (customers neither
/// empty nor full, plus the shortfall below target) and ages every assigned pair by one minor
/// iteration.
long long recount(SolverState &state, long long target, long long &assignments) {
    long long violations = 0;
    assignments = 0;
    for (int c = 0; c < state.nCustomers; ++c) {
        const int n = state.current.count(c);
        assignments += n;
        if (n != 0 && n != state.nAds)
            ++violations;
        const int *list = state.current.products(c);
        for (int j = 0; j < n; ++j)
            ++state.memory.residenceCount[state.pair(c, list[j])];
    }
    return violations + std::max(0LL, target - assignments);
}

/// Feasible when the last minor iteration was, or when the infeasibility has grown by more than
/// 5 over the last nIter minor iterations; otherwise tabu receivers are admitted so the search can
/// break out of an infeasible region.
bool tabuIsEnforced(const std::vector<int> &history, int nIter) {
    const long long last = (long long)history.size() - 1;
    if (last < nIter || history[std::size_t(last)] == 0)
        return true;
    return history[std::size_t(last)] - history[std::size_t(last - nIter)] > 5;
}

/// Every nIter minor iterations: rho grows when the recent iterations were mostly infeasible and
/// shrinks by up to a factor rhoBase when they were feasible. The rho in force when the search
/// last turned from feasible to infeasible is kept as rhoAverage.
void updateRho(ComplexSearch &search, int it, int nIter) {
    const std::vector<int> &history = search.violationHistory;
    const int m = int(history.size());
    if (it % nIter != 0 || m < 2)
        return;
    const int k = int(std::count_if(history.begin(), history.end(), [](int v) { return v > 0; }));
    if (m > 2 && history[std::size_t(m - 3)] == 0 && history[std::size_t(m - 2)] != 0)
        search.rhoAverage = search.rho;
    search.rho
        = float(double(search.rho) * std::pow(search.rhoBase, double(k) / double(m - 1) - 1.0));
}

void logMinorIteration(SolverState &state, int it, double er, long long violations,
                       long long assignments, float rho) {
    state.run.log(kLogInformation,
                  "     Best solution after Minor Iteration " + std::to_string(it) + ": ER="
                      + logNumber(er) + "  nViolations=" + std::to_string(violations) + "  nAds="
                      + std::to_string(assignments) + "  rho=" + logNumber(double(rho)));
}

} // namespace

long long reachableTarget(const SolverState &state) {
    return state.targetAssignments / state.nAds * state.nAds;
}

void complexPhase(SolverState &state, ComplexSearch &search, SolutionSnapshot &phaseBest, float rho,
                  int maxResidence, PhaseKind kind, int diversificationLength) {
    const SolverSettings &settings = state.settings;
    // A period below 1 would leave the modulo of the rho update undefined.
    const int nIter = std::max(1, settings.nIter);
    const long long warmUp = 3LL * nIter;
    const bool diversify = kind == PhaseKind::Diversify;
    const long long target = reachableTarget(state);
    const float startRho = rho;

    int it = 1;
    int bestIt = -1;
    double phaseBestER = 0.0;
    int feasibleWait = 0;
    int clock = state.tabuTenure + 1;
    state.stopFlags.armMinor();
    state.memory.tabuUntil.fill(0);
    search.rhoBase = 2.0;
    search.rho = rho;
    // Evaluated in both kinds, so that a diversification phase reports the true ER as well.
    Evaluation evaluation = state.evaluate();
    double er = evaluation.expectedRevenue;
    long long assignments = evaluation.assignments;

    if (!diversify) {
        const bool feasible = evaluation.violations == 0;
        if (feasible) {
            bestIt = 1;
            it = 2;
            phaseBestER = er;
            state.current.save(phaseBest);
        }
        tabuSwapSearch(state, clock, er, maxResidence, 1);
        // Swaps keep every customer's count, so a feasible start stays feasible.
        if (feasible && er > evaluation.expectedRevenue) {
            ++it;
            bestIt = 1;
            phaseBestER = er;
            state.current.save(phaseBest);
        }
    }

    for (;;) {
        const bool enforceTabu = tabuIsEnforced(search.violationHistory, nIter);
        search.shifts.rebuildLists(search.rho, diversify);
        const int *order = state.visitOrder(diversify ? 1 : -1);
        if (!state.run.running())
            return;

        state.run.setCompletion(100);
        MoveRules rules;
        rules.rho = search.rho;
        rules.maxResidence = maxResidence;
        rules.diversify = diversify;
        rules.enforceTabu = enforceTabu;
        rules.target = target;
        rules.tabuClock = clock;
        search.shifts.makeMoves(order, rules, er, assignments);
        state.run.setCompletion(10);
        if (!phaseMayGoOn(state)) {
            search.totalMinorIterations += it;
            return;
        }

        --feasibleWait;
        if (!diversify) {
            tabuSwapSearch(state, clock, er, maxResidence, 1);
            // While tabu receivers are admitted, customers are also completed or cut back.
            const bool fill = !enforceTabu && assignments < target;
            const bool trim = !enforceTabu && assignments >= target;
            const int repaired = repairCustomers(state, er, maxResidence, fill, trim, assignments);
            evaluation = state.evaluate();
            er = evaluation.expectedRevenue;
            assignments = evaluation.assignments;
            if (repaired == 0) {
                if (fill && feasibleWait <= 0) {
                    // Nothing left to complete from the open products: push the remaining
                    // capacity onto customers and give the result time before the phase stops.
                    const int delay = settings.stoppinCriteriaNIterWithoutImprovements / 3;
                    feasibleWait = std::max(delay, feasibleWait);
                    emptyProductPool(state, clock, assignments);
                    search.rho = startRho;
                    evaluation = state.evaluate();
                    er = evaluation.expectedRevenue;
                    assignments = evaluation.assignments;
                    tabuSwapSearch(state, clock, er, maxResidence, 1);
                }
            } else {
                if (fill)
                    feasibleWait = std::max(feasibleWait, 1);
                tabuSwapSearch(state, clock, er, maxResidence, 1);
            }
        }

        const long long violations = recount(state, target, assignments);
        if (violations == 0) {
            if (search.best && search.best->keepSeen) // evaluated only when it may be kept
                offerSeen(*search.best, state.current.solution(), state.evaluate());
            search.rhoBase = 2.1;
            if (it > warmUp && er >= phaseBestER && !diversify) {
                bestIt = it;
                phaseBestER = er;
                state.current.save(phaseBest);
            }
        }
        logMinorIteration(state, it, er, violations, assignments, search.rho);

        // stopInnerLoop bounds every improving phase, also one that never becomes feasible (a
        // shortfall that distinct products cannot close), which would otherwise never end.
        const bool pastWarmUp = !diversify && it > warmUp;
        const bool noImprovement
            = pastWarmUp && bestIt > 0 && feasibleWait <= 0
              && it > (long long)bestIt + settings.stoppinCriteriaNIterWithoutImprovements;
        const bool longEnough = pastWarmUp && it >= settings.stopInnerLoop;
        const bool diversified = diversify && it == diversificationLength;
        if (noImprovement || longEnough || diversified || !phaseMayGoOn(state)) {
            search.totalMinorIterations += it;
            return;
        }

        ++it;
        const long long t = (long long)bestIt - it + 20;
        if (t >= 0 && search.rhoBase < 3.0 && t % (2LL * nIter) == 0)
            search.rhoBase += 0.005;
        std::vector<int> &history = search.violationHistory;
        history.push_back(int(std::min<long long>(violations, INT_MAX)));
        if (double(history.size()) >= 1.5 * nIter)
            history.erase(history.begin());
        updateRho(search, it, nIter);
    }
}

ComplexSearchEnd runComplexSearch(SolverState &state, BestSolutions &best) {
    const SolverSettings &settings = state.settings;
    if (settings.highLevelIteration == 0 || !searchMayGoOn(state))
        return ComplexSearchEnd::NotRun;
    RunControl &run = state.run;
    run.log(kLogInformation,
            "Starting complex tabu-search algo. based on swap & different kind of shifts");

    ComplexSearch search(state, &best);

    // Every normal phase starts from this weight, not from rhoAverage.
    const float rho0 = state.rhoStart(kAnyResidence);
    search.rhoAverage = rho0;
    for (int major = 0;;) {
        run.log(kLogInformation, "  Normal Combinatorial Optimization phase:");
        complexPhase(state, search, best.phase, rho0, kAnyResidence, PhaseKind::Improve, 0);

        if (settings.intensification && searchMayGoOn(state)) {
            run.log(kLogInformation, "  Intensification Phase:");
            state.current.restore(best.phase);
            adoptPhaseBest(state, best);
            // Pairs that were assigned for most of the search so far stay as they are.
            const int limit = int(std::trunc(double(search.totalMinorIterations) * 0.85));
            search.rhoAverage = (double(state.rhoStart(limit)) + search.rhoAverage) * 0.5;
            complexPhase(state, search, best.phase, float(search.rhoAverage), limit,
                         PhaseKind::Improve, 0);
        }

        // Also after a stop, so that the best of a stopped phase is kept.
        const Evaluation phaseBest = adoptPhaseBest(state, best);
        const std::string majorText = std::to_string(major);
        run.log(kLogInformation, "Best solution at    Major Iteration " + majorText
                                     + ":   ER=" + logNumber(phaseBest.expectedRevenue)
                                     + "   nViolations=" + std::to_string(phaseBest.violations)
                                     + "   nAds=" + std::to_string(phaseBest.assignments));
        run.log(kLogInformation, "Best solution after Major Iteration " + majorText
                                     + ":   ER=" + logNumber(best.runER));
        if (!searchMayGoOn(state))
            return ComplexSearchEnd::BestReported;
        ++major;
        if (major > settings.highLevelIteration)
            return ComplexSearchEnd::BestReported;

        run.log(kLogInformation, "  Diversification Phase:");
        complexPhase(state, search, best.phase, 1.0f, kAnyResidence, PhaseKind::Diversify,
                     settings.nIterDiversification);
        if (!searchMayGoOn(state))
            return ComplexSearchEnd::PhaseReported;
    }
}

} // namespace assignment
