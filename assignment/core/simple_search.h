// SPDX-License-Identifier: LicenseRef-Koralith
// The simple tabu search and the moves it shares with the complex search: exchanges with the pool
// of open products, swaps between two customers, the repair of incomplete customers and the
// emptying of the product pool.
#pragma once

#include "assignment/core/solver_state.h"

namespace assignment {

// Every operation here changes state.current through its moves and re-sorts the customers it
// changes (repairs excepted, as SolverState says). er is the running expected revenue, updated by
// move deltas; clock is the tabu clock: a move that takes p away from c forbids c to take p back
// until clock + tenure has passed. Pairs whose residenceCount is not below maxResidence are left
// alone (kAnyResidence admits every pair). k is the position, counted from the end of a
// customer's list, of the product a move gives up; 1 (the weakest product) everywhere in this
// system. The open list is rebuilt wherever it is read first.

/// Passes over all customers in visit order; each customer's weakest product is exchanged for the
/// best better product it may take, from the pool or from another customer (a swap), until a
/// pass makes at most C·0.0002 moves and gains at most 0.0001 of the ER. Returns at once when the
/// run stops.
void tabuSwapSearch(SolverState &state, int &clock, double &er, int maxResidence, int k);

/// Gives customer c, instead of its product p (entry n-k), the open product with the highest
/// revenue above p's that c may take. Returns 1 when it did, else 0.
int poolExchange(SolverState &state, int c, int p, double &er, int clock, int k,
                 int maxResidence = kAnyResidence);

/// One poolExchange for every customer (index order, from C-1 down), with a clock step of its own.
void poolExchangePass(SolverState &state, int &clock, double &er, int k);

/// Completes customers that have fewer than X products from the open products (fill: even
/// partly), empties the ones that cannot be completed and cuts customers above X (trim). Stops
/// as soon as the target number of assignments is reached. Returns the number of customers
/// changed (non-zero when any was).
int repairCustomers(SolverState &state, double &er, int maxResidence, bool fill, bool trim,
                    long long &assignments);

/// Pushes the remaining capacity onto customers until the target number of assignments is
/// reached, no product is open, or nothing could change for a full tabu tenure.
void emptyProductPool(SolverState &state, int &clock, long long &assignments);

/// Moves the cursor's saved start past customers c1 and c2 (c2 may be -1) when they rank below
/// it for the cursor's product, so that the next partner scan sees them.
void rewindCursor(const SolverState &state, RankingCursor &cursor, int c1, int c2);

/// The simple search after the greedy start: tabuSwapSearch rounds with pool exchanges and repairs
/// until no repair changes anything, then the pool is emptied when the target is not reached.
/// er is the ER of the greedy start. Leaves best.run and best.phase at the result (best.phase
/// with the units left), offers every round's solution as seen (offerSeen), and returns the
/// result's evaluation.
Evaluation runSimpleSearch(SolverState &state, double er, BestSolutions &best);

} // namespace assignment
