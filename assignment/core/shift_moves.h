// SPDX-License-Identifier: LicenseRef-Koralith
// The moves of the penalised search: a product shifted from one customer to another, or dropped,
// chosen from the shift candidate lists.
#pragma once

#include "solution_model.h"

namespace assignment {

class CandidateLists;

/// How one minor iteration of the penalised search chooses its moves.
struct MoveRules
{
    float rho = 1.0f; ///< weight of one unit of infeasibility
    /// Pairs assigned this many minor iterations or longer are neither given away nor taken.
    int maxResidence = kAnyResidence;
    /// Diversification: the residence counts push long-held pairs apart (a pair's revenue counts
    /// less by its residence count, for giver and receiver alike), nothing is dropped, and the
    /// pass ends once it has made more than 0.2·C moves.
    bool diversify = false;
    bool enforceTabu = true; ///< false admits receivers for whom the product is still tabu
    /// Assignments below this are a shortfall, charged rho each in the cost of a drop.
    long long target = 0;
    int tabuClock = 0; ///< a moved product is tabu for its giver until tabuClock + tenure
};

/// Visits the customers order[C-1], order[C-2], ..., order[0] and makes each one's cheapest move
/// when it lowers the penalised objective (ER - rho × infeasibility): one of its products shifted
/// to the customer that may take it at the lowest insertion cost, or (outside diversification)
/// dropped. Before the pass, lists must hold every customer keyed for rules.rho and the current
/// counts; the pass re-keys every customer whose count it changes, so the lists stay valid, and
/// keeps the flags, the remaining quantities, er (the running ER) and assignments up to date.
/// Polls the run and both stop flags before every customer and ends at once on a stop.
/// Returns the number of moves made.
int makeShiftMoves(SolverState &state, CandidateLists &lists, const int *order,
                   const MoveRules &rules, double &er, long long &assignments);

} // namespace assignment
