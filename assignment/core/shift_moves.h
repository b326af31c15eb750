// SPDX-License-Identifier: LicenseRef-Koralith
// The moves of the complex search: a product shifted from one customer to another, or dropped,
// chosen from one shift candidate list per product.
#pragma once

#include "assignment/core/candidate_list.h"
#include "assignment/core/solver_state.h"

namespace assignment {

/// How one minor iteration of the complex search chooses its moves.
struct MoveRules {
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

/// The shift and drop moves over the state's current solution. Keeps one candidate list per
/// product for the whole search; the lists' arrays belong to the state, which must outlive this.
class ShiftMoves {
public:
    explicit ShiftMoves(SolverState &state);
    ShiftMoves(const ShiftMoves &) = delete;
    ShiftMoves &operator=(const ShiftMoves &) = delete;

    /// Keys every list again for rho and the current counts (with the residence term when
    /// diversifying); once per minor iteration, before its pass.
    void rebuildLists(float rho, bool diversify);

    /// One pass: visits the customers order[C-1], order[C-2], ..., order[0] and makes each one's
    /// cheapest move when it lowers the penalised objective (ER - rho × infeasibility): one of
    /// its products shifted to the customer that may take it at the lowest insertion cost, or
    /// (outside diversification) dropped. Re-keys every customer whose count it changes and
    /// keeps the flags, the remaining quantities, er (the running ER) and assignments up to date.
    /// Polls the run and both stop flags before every customer and ends at once on a stop.
    /// rules.rho and rules.diversify must be those of the last rebuild. Returns the moves made.
    int makeMoves(const int *order, const MoveRules &rules, double &er, long long &assignments);

    /// The lists as the last pass left them. A scan of product p yields the customers that may
    /// receive p in that pass: not holding it, not kept from it by residence or, while tabu was
    /// enforced, by a tabu mark.
    CandidateLists &lists() { return m_lists; }

private:
    void closeReceivers(const MoveRules &rules);

    SolverState &m_state;
    /// C·P: 1 where the customer may not receive the product in the current pass. The lists
    /// skip these entries as they skip holders, and their resumable scans skip the leading run
    /// of them once, so the receivers a pass has made tabu (the best-placed ones, those that
    /// just gave the product away) are not walked over again by every later scan.
    CheckedArray<unsigned char> m_closed;
    CandidateLists m_lists;
};

} // namespace assignment
