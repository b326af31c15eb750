// SPDX-License-Identifier: LicenseRef-Koralith
#include "shift_moves.h"

#include "candidate_list.h"
#include "run_control.h"

#include <algorithm>

namespace assignment {

namespace {

constexpr double kNoMove = 1e300;
constexpr int kDrop = -1;

/// The best move found for one customer: which of its entries goes, and to whom.
struct Move
{
    double cost = kNoMove;
    int entry = -1;
    int receiver = kDrop;
};

bool passMayGoOn(const SolverState &state)
{
    return state.run.running() && state.stopFlags.allMayContinue()
           && state.stopFlags.minorMayContinue();
}

/// The cheapest move of customer c, whose count n is at least 1. A candidate list yields the
/// cheapest receivers first, so each product's scan ends at the first receiver that cannot beat
/// the best move so far or that may take the product.
Move cheapestMove(SolverState &state, CandidateLists &lists, const MoveRules &rules, int c,
                  long long assignments)
{
    const int n = state.current.count(c);
    const double removal = removalPenalty(n, state.nAds, rules.rho);
    const long long deficit = std::max(0LL, rules.target - assignments);
    Move best;
    for (int j = n - 1; j >= 0; --j) {
        const int p = state.current.product(c, j);
        const std::size_t cp = state.pair(c, p);
        if (state.residenceCount[cp] >= rules.maxResidence)
            continue;
        double v = double(state.revenue[cp]);
        if (rules.diversify) {
            v -= double(state.residenceCount[cp]);
        } else {
            const float drop = float(double(rules.rho) * double(deficit) + v);
            if (drop < best.cost)
                best = Move{drop, j, kDrop};
        }
        lists.beginScan(p);
        float key = 0.0f;
        for (int c2 = lists.nextCandidate(p, key); c2 >= 0; c2 = lists.nextCandidate(p, key)) {
            if (c2 == c || state.residenceCount[state.pair(c2, p)] >= rules.maxResidence)
                continue;
            const double total = double(key) + v + removal;
            if (total >= best.cost)
                break;
            if (!rules.enforceTabu || state.tabuFree(c2, p, rules.tabuClock)) {
                best = Move{total, j, c2};
                break;
            }
        }
    }
    return best;
}

} // namespace

int makeShiftMoves(SolverState &state, CandidateLists &lists, const int *order,
                   const MoveRules &rules, double &er, long long &assignments)
{
    const double moveCap = 0.2 * state.nCustomers;
    int moves = 0;
    for (int i = state.nCustomers - 1; i >= 0; --i) {
        if (!passMayGoOn(state))
            break;
        const int c = order[i];
        const int n = state.current.count(c);
        if (n == 0)
            continue;
        const Move move = cheapestMove(state, lists, rules, c, assignments);
        if (move.entry < 0 || !(move.cost < 0.0))
            continue;

        ++moves;
        const int p = state.current.product(c, move.entry);
        if (move.receiver == kDrop) {
            ++state.remainingQuantity[std::size_t(p)];
            --assignments;
            er -= double(state.revenueOf(c, p)) - kRevenueOffset;
        } else {
            const int c2 = move.receiver;
            lists.removeCustomer(c2, state.current.count(c2));
            state.assignedFlags[state.pair(c2, p)] = 1;
            state.current.append(c2, p);
            state.resortCustomer(c2);
            lists.insertCustomer(c2, state.current.count(c2));
            er += double(state.revenueOf(c2, p) - state.revenueOf(c, p));
        }
        lists.removeCustomer(c, n);
        state.assignedFlags[state.pair(c, p)] = 0;
        state.current.removeAt(c, move.entry);
        lists.insertCustomer(c, n - 1);
        state.tabuUntil[state.pair(c, p)] = rules.tabuClock + state.tabuTenure;

        if (rules.diversify && moves > moveCap)
            break;
    }
    return moves;
}

} // namespace assignment
