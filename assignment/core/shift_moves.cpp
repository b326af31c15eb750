// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/shift_moves.h"

#include "assignment/core/candidate_list.h"
#include "plugin/support/run_control.h"

#include <algorithm>

namespace assignment {

namespace {

constexpr double kNoMove = 1e300;
constexpr int kDrop = -1;

/// The best move found for one customer: which of its entries goes, and to whom.
struct Move {
    double cost = kNoMove;
    int entry = -1;
    int receiver = kDrop;
};

bool passMayGoOn(const SolverState &state) {
    return state.run.running() && state.stopFlags.allMayContinue()
           && state.stopFlags.minorMayContinue();
}

CandidateSource sourceFor(const SolverState &state, const unsigned char *closed) {
    CandidateSource source;
    source.nCustomers = state.nCustomers;
    source.nProducts = state.nProducts;
    source.nAds = state.nAds;
    source.revenueMatrix = state.revenue;
    source.residenceCount = state.memory.residenceCount.data();
    // The lists skip "holders"; here those are all customers closed to the product.
    source.assignedFlags = closed;
    return source;
}

/// The cheapest move of customer c, whose count n is at least 1. A scan yields only the
/// receivers open to the product, cheapest first, so its first one is the product's best shift.
/// That is the move a walk over every non-holder would pick, skipping the tabu ones: the totals
/// only grow down the list, so when the first open receiver cannot beat the best move so far,
/// no receiver after it can either.
Move cheapestMove(SolverState &state, CandidateLists &lists, const MoveRules &rules, int c,
                  long long assignments) {
    const int n = state.current.count(c);
    const double removal = removalPenalty(n, state.nAds, rules.rho);
    const long long deficit = std::max(0LL, rules.target - assignments);
    Move best;
    for (int j = n - 1; j >= 0; --j) {
        const int p = state.current.product(c, j);
        const std::size_t cp = state.pair(c, p);
        if (state.memory.residenceCount[cp] >= rules.maxResidence)
            continue;
        double v = double(state.revenue[cp]);
        if (rules.diversify) {
            v -= double(state.memory.residenceCount[cp]);
        } else {
            const float drop = float(double(rules.rho) * double(deficit) + v);
            if (drop < best.cost)
                best = Move{drop, j, kDrop};
        }
        lists.beginScan(p);
        float key = 0.0f;
        const int c2 = lists.nextCandidate(p, key);
        if (c2 < 0)
            continue;
        const double total = double(key) + v + removal;
        if (total < best.cost)
            best = Move{total, j, c2};
    }
    return best;
}

} // namespace

ShiftMoves::ShiftMoves(SolverState &state)
    : m_state(state), m_closed(std::size_t(state.nCustomers) * std::size_t(state.nProducts), 1),
      m_lists(sourceFor(state, m_closed.data())) {}

void ShiftMoves::rebuildLists(float rho, bool diversify) {
    m_lists.rebuildCandidateLists(rho, diversify ? 1 : -1, m_state.current.counts());
}

void ShiftMoves::closeReceivers(const MoveRules &rules) {
    const unsigned char *holds = m_state.current.holderFlags();
    const SearchMemory &memory = m_state.memory;
    const std::size_t pairs = m_closed.size();
    for (std::size_t cp = 0; cp < pairs; ++cp)
        m_closed[cp] = holds[cp] != 0 || memory.residenceCount[cp] >= rules.maxResidence
                       || (rules.enforceTabu && memory.tabuUntil[cp] >= rules.tabuClock);
}

int ShiftMoves::makeMoves(const int *order, const MoveRules &rules, double &er,
                          long long &assignments) {
    SolverState &state = m_state;
    closeReceivers(rules);
    const double moveCap = 0.2 * state.nCustomers;
    int moves = 0;
    for (int i = state.nCustomers - 1; i >= 0; --i) {
        if (!passMayGoOn(state))
            break;
        const int c = order[i];
        const int n = state.current.count(c);
        if (n == 0)
            continue;
        const Move move = cheapestMove(state, m_lists, rules, c, assignments);
        if (move.entry < 0 || !(move.cost < 0.0))
            continue;

        ++moves;
        const int p = state.current.product(c, move.entry);
        const std::size_t cp = state.pair(c, p);
        // The candidate lists read only m_closed and the counts passed to them, so the solution
        // may change before they are re-keyed.
        if (move.receiver == kDrop) {
            state.current.takeAt(c, move.entry);
            --assignments;
            er -= double(state.revenue[cp]) - kRevenueOffset;
        } else {
            const int c2 = move.receiver;
            const std::size_t c2p = state.pair(c2, p);
            m_lists.removeCustomer(c2, state.current.count(c2));
            state.current.shift(c, move.entry, c2);
            m_closed[c2p] = 1;
            state.resortCustomer(c2);
            m_lists.insertCustomer(c2, state.current.count(c2));
            er += double(state.revenue[c2p] - state.revenue[cp]);
        }
        m_lists.removeCustomer(c, n);
        state.memory.tabuUntil[cp] = rules.tabuClock + state.tabuTenure;
        // The giver may not take the product back while tabu is enforced.
        m_closed[cp] = rules.enforceTabu || state.memory.residenceCount[cp] >= rules.maxResidence;
        m_lists.insertCustomer(c, n - 1);

        if (rules.diversify && moves > moveCap)
            break;
    }
    return moves;
}

} // namespace assignment
