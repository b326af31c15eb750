// SPDX-License-Identifier: LicenseRef-Koralith
// The complex tabu search that follows the simple search: phases of shift and drop moves under a
// self-adjusting weight of infeasibility (rho), with intensification and diversification.
#pragma once

#include "assignment/core/shift_moves.h"
#include "assignment/core/solver_state.h"

#include <vector>

namespace assignment {

enum class PhaseKind {
    /// A normal or intensification phase: shifts and drops, then tabuSwapSearch and repairs, until
    /// no new phase best comes for a while or the phase reaches settings.stopInnerLoop.
    Improve,
    /// Shifts only, pushing long-held pairs apart, for a given number of minor iterations.
    Diversify,
};

/// The most assignments that customers holding exactly X products each can make within
/// targetAssignments: the target rounded down to a multiple of X. The complex search counts a
/// shortfall below this one, since a shortfall below the target itself may never be closed.
long long reachableTarget(const SolverState &state);

/// What the complex search carries from one phase to the next.
struct ComplexSearch {
    /// Builds the shift moves' candidate lists for the state's problem; every feasible minor
    /// iteration is offered to best (offerSeen), when given.
    explicit ComplexSearch(SolverState &state, BestSolutions *seenBy = nullptr)
        : shifts(state), best(seenBy) {}

    ShiftMoves shifts;
    BestSolutions *best;
    float rho = 1.0f; ///< the weight of one unit of infeasibility
    /// The rho in force when the search last turned from feasible to infeasible; every
    /// intensification phase averages it with its own rhoStart and starts from that.
    double rhoAverage = 0.0;
    double rhoBase = 2.0; ///< a rho update after feasible iterations shrinks rho by up to this
    std::vector<int> violationHistory; ///< violations at the end of the recent minor iterations
    int totalMinorIterations = 0;      ///< those of every phase so far
};

/// One phase, from state.current. rho is the phase's starting weight of infeasibility; pairs
/// assigned maxResidence minor iterations or longer are left alone. A diversification phase
/// makes diversificationLength minor iterations (0 or less: until a stop). Arms the
/// continue-minor flag first, and ends early when the run stops or either flag is cleared.
/// Leaves the phase's best feasible solution in phaseBest (an improving phase only; it is left
/// alone when the phase finds none), adds its minor iterations to search.totalMinorIterations,
/// and logs one line per minor iteration.
void complexPhase(SolverState &state, ComplexSearch &search, SolutionSnapshot &phaseBest, float rho,
                  int maxResidence, PhaseKind kind, int diversificationLength);

/// What the last line the complex search logged reports.
enum class ComplexSearchEnd {
    NotRun,        ///< nothing: the search did not start
    BestReported,  ///< the ER of best.run ("Best solution after Major Iteration")
    PhaseReported, ///< a diversification phase that a stop ended
};

/// The complex search when settings.highLevelIteration is not 0 and the run may go on: normal
/// phases, each followed by an intensification phase when settings.intensification is set, with
/// a diversification phase between two of them, highLevelIteration diversifications in all.
/// best.run and best.runER must describe a feasible solution on entry (makeFeasible); a phase's
/// best replaces them only when it is feasible and its ER is higher, so they still do on return,
/// also after a stop. Frees its candidate lists before it returns, and tells what its last log
/// line reports.
ComplexSearchEnd runComplexSearch(SolverState &state, BestSolutions &best);

} // namespace assignment
