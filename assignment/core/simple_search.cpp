// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/simple_search.h"

#include "assignment/core/written_solution.h"
#include "plugin/contract/sorting/sorting.h"
#include "plugin/support/run_control.h"

#include <algorithm>
#include <climits>
#include <string>

namespace assignment {

namespace {

/// The target of the best move found for a customer.
constexpr int kNoTarget = -2;
constexpr int kPoolTarget = -1;

/// emptyProductPool gives up after this many repetitions in a row without placing a product even
/// when the tabu tenure is longer, so that a very long tenure cannot keep it cycling.
constexpr int kMaxRoundsWithoutPlacement = 1000;

/// c may not take p (again) until clock + tenure has passed.
void markTabu(SolverState &state, int c, int p, int clock) {
    state.memory.tabuUntil[state.pair(c, p)] = clock + state.tabuTenure;
}

/// Customer c takes the open product `to` in place of its entry j (`from`), which goes back to
/// the pool and becomes tabu for c.
void makePoolExchange(SolverState &state, int c, int j, int from, int to, int clock) {
    state.current.exchangeWithPool(c, j, to, Reopen::Now);
    state.resortCustomer(c);
    markTabu(state, c, from, clock);
    rewindCursor(state, state.memory.cursors[std::size_t(from)], c, -1);
    rewindCursor(state, state.memory.cursors[std::size_t(to)], c, -1);
}

/// The next holder of q on the cursor's scan toward the best customers that may give q to c in
/// exchange for p; -1 when the scan runs out. Leaves the cursor after the last holder looked at
/// and, on the first holder of a scan, saves its position as the next scan's start.
int findSwapPartner(const SolverState &state, RankingCursor &cursor, int c, int p, int clock,
                    int maxResidence) {
    const int q = cursor.product;
    int position = cursor.cursor;
    for (;;) {
        while (position >= 0 && !state.holds(cursor.ranking[position], q))
            --position;
        cursor.cursor = position - 1;
        if (cursor.save) {
            cursor.savedStart = position;
            cursor.save = false;
        }
        if (position < 0)
            return -1;
        const int c2 = cursor.ranking[position];
        if (c2 != c && !state.holds(c2, p) && state.tabuFree(c2, p, clock)
            && state.residenceBelow(c2, p, maxResidence)
            && state.residenceBelow(c2, q, maxResidence))
            return c2;
        position = cursor.cursor;
    }
}

/// The best move for customer c, whose weakest product p (entry j) is to be replaced by q, made
/// when it gains: q from the pool, or from the partner c2 who takes p in return. True when made.
bool tryReplacement(SolverState &state, int c, int j, int p, int q, double &er, int clock,
                    int maxResidence) {
    const double loss = double(state.revenueOf(c, p)) - double(state.revenueOf(c, q));
    double bestDelta = 0.0;
    int target = kNoTarget;
    if (state.current.remaining(q) > 0 && loss < 0.0) {
        bestDelta = loss;
        target = kPoolTarget;
    }
    RankingCursor &cursor = state.memory.cursors[std::size_t(q)];
    cursor.save = true;
    cursor.cursor = cursor.savedStart;
    const int c2 = findSwapPartner(state, cursor, c, p, clock, maxResidence);
    if (c2 >= 0) {
        const double swapDelta
            = loss + double(state.revenueOf(c2, q)) - double(state.revenueOf(c2, p));
        if (swapDelta < bestDelta) {
            bestDelta = swapDelta;
            target = c2;
        }
    }
    if (!(bestDelta < 0.0))
        return false;

    er += -bestDelta;
    if (target == kPoolTarget) {
        makePoolExchange(state, c, j, p, q, clock);
        return true;
    }
    state.current.swapEntries(c, j, c2, state.current.indexOf(c2, q));
    state.resortCustomer(c);
    markTabu(state, c, p, clock);
    state.resortCustomer(c2);
    markTabu(state, c2, q, clock);
    rewindCursor(state, state.memory.cursors[std::size_t(p)], c, c2);
    rewindCursor(state, state.memory.cursors[std::size_t(q)], c, c2);
    return true;
}

/// True while another pass is worth it: the pass moved enough or gained enough.
bool passWasProductive(int moves, int customers, double er, double erStart) {
    if (moves > int(customers * 0.0002))
        return true;
    // A start at ER 0 counts any gain as relative gain.
    if (erStart == 0.0)
        return er > 0.0;
    return (er - erStart) / erStart > 0.0001;
}

/// Gives customer c the open product q, re-sorts c and marks the new pair tabu.
void placeProduct(SolverState &state, int c, int q, int clock, long long &assignments) {
    state.current.give(c, q);
    state.resortCustomer(c);
    markTabu(state, c, q, clock);
    ++assignments;
}

} // namespace

void rewindCursor(const SolverState &state, RankingCursor &cursor, int c1, int c2) {
    const int q = cursor.product;
    float v = state.revenueOf(c1, q);
    if (c2 >= 0)
        v = std::min(v, state.revenueOf(c2, q));
    auto revenueAt = [&](int position) { return state.revenueOf(cursor.ranking[position], q); };
    int lo = std::max(cursor.cursor, 0);
    if (v > revenueAt(lo))
        return;
    const int C = state.nCustomers;
    int hi = C;
    while (hi - lo > 7) {
        const int mid = (lo + hi) >> 1;
        if (v > revenueAt(mid))
            hi = mid;
        else
            lo = mid;
    }
    cursor.savedStart = hi == C ? C - 1 : hi;
}

void tabuSwapSearch(SolverState &state, int &clock, double &er, int maxResidence, int k) {
    const int C = state.nCustomers;
    const int P = state.nProducts;
    state.current.rebuildOpenProducts();
    for (RankingCursor &cursor : state.memory.cursors) {
        cursor.save = true;
        cursor.cursor = cursor.savedStart;
    }

    for (;;) {
        if (!state.run.running())
            return;
        ++clock;
        int moves = 0;
        const double erStart = er;
        state.run.setCompletion(10);
        const int *order = state.visitOrder(-1);
        for (int i = C - 1; i >= 0; --i) {
            const int c = order[i];
            const int n = state.current.count(c);
            if (n < k)
                continue;
            const int j = n - k;
            const int p = state.current.product(c, j);
            if (!state.residenceBelow(c, p, maxResidence))
                continue;

            const float *row = state.revenue + state.pair(c, 0);
            float bestRevenue = row[p];
            int q = -1;
            for (int candidate = P - 1; candidate >= 0; --candidate) {
                if (row[candidate] > bestRevenue && !state.holds(c, candidate)
                    && state.tabuFree(c, candidate, clock)
                    && state.residenceBelow(c, candidate, maxResidence)) {
                    bestRevenue = row[candidate];
                    q = candidate;
                }
            }
            if (q >= 0 && tryReplacement(state, c, j, p, q, er, clock, maxResidence))
                ++moves;
            else if (!state.current.openProducts().empty())
                moves += poolExchange(state, c, p, er, clock, k, maxResidence);
        }
        if (!passWasProductive(moves, C, er, erStart))
            return;
    }
}

int poolExchange(SolverState &state, int c, int p, double &er, int clock, int k, int maxResidence) {
    const ProductList &open = state.current.openProducts();
    float best = state.revenueOf(c, p);
    int q = -1;
    for (int i = open.size() - 1; i >= 0; --i) {
        const int candidate = open[i];
        const float r = state.revenueOf(c, candidate);
        if (r > best && !state.holds(c, candidate) && state.tabuFree(c, candidate, clock)
            && state.residenceBelow(c, candidate, maxResidence)) {
            best = r;
            q = candidate;
        }
    }
    if (q < 0)
        return 0;
    er -= double(state.revenueOf(c, p)) - double(best);
    makePoolExchange(state, c, state.current.count(c) - k, p, q, clock);
    return 1;
}

void poolExchangePass(SolverState &state, int &clock, double &er, int k) {
    state.current.rebuildOpenProducts();
    const ProductList &open = state.current.openProducts();
    if (open.empty())
        return;
    ++clock;
    for (int c = state.nCustomers - 1; c >= 0 && !open.empty(); --c) {
        const int n = state.current.count(c);
        if (n >= k)
            poolExchange(state, c, state.current.product(c, n - k), er, clock, k);
    }
}

int repairCustomers(SolverState &state, double &er, int maxResidence, bool fill, bool trim,
                    long long &assignments) {
    const int C = state.nCustomers;
    const int P = state.nProducts;
    const int X = state.nAds;
    float *keys = state.scratch.keys.data();
    int *values = state.scratch.values.data();
    const int *order = state.visitOrder(-1);
    int filled = 0;
    int changed = 0;
    for (int i = C - 1; i >= 0; --i) {
        const int c = order[i];
        const int n = state.current.count(c);
        if (n < X) {
            int m = 0;
            for (int q = P - 1; q >= 0; --q) {
                if (state.current.remaining(q) > 0 && !state.holds(c, q)
                    && state.residenceBelow(c, q, maxResidence)) {
                    keys[m] = -state.revenueOf(c, q);
                    values[m] = q;
                    ++m;
                }
            }
            if ((!fill || m == 0) && m < X - n) {
                if (trim) {
                    const int *list = state.current.products(c);
                    for (int j = 0; j < n; ++j)
                        er -= double(state.revenueOf(c, list[j])) - kRevenueOffset;
                    assignments -= n;
                    state.current.clearCustomer(c);
                    ++changed;
                }
                continue;
            }
            ++filled;
            sortFloatIntNoAllocation(keys, values, 0, m, state.scratch.work.data());
            // Appended in decreasing revenue but not merged with the customer's own products.
            const int length = std::min(X, n + m);
            for (int t = 0; t < length - n; ++t) {
                const int q = values[t];
                state.current.give(c, q);
                er += double(state.revenueOf(c, q)) - kRevenueOffset;
            }
            assignments += length - n;
            if (assignments >= state.targetAssignments)
                return filled;
        } else if (n > X && trim) {
            const int *list = state.current.products(c);
            for (int j = 0; j < n; ++j) {
                keys[j] = state.revenueOf(c, list[j]);
                values[j] = list[j];
            }
            sortFloatIntNoAllocation(keys, values, 0, n, state.scratch.work.data());
            for (int t = 0; t < n - X; ++t) {
                const int p = values[t];
                state.current.takeAt(c, state.current.indexOf(c, p));
                er -= double(state.revenueOf(c, p)) - kRevenueOffset;
            }
            assignments -= n - X;
            ++changed;
        }
    }
    return changed + filled;
}

void emptyProductPool(SolverState &state, int &clock, long long &assignments) {
    if (assignments >= state.targetAssignments)
        return;
    const int C = state.nCustomers;
    const int X = state.nAds;
    const int patience = std::min(state.tabuTenure, kMaxRoundsWithoutPlacement) + 1;
    int roundsWithoutPlacement = 0;
    const ProductList &open = state.current.openProducts();
    for (;;) {
        state.current.rebuildOpenProducts();
        if (open.empty())
            return;
        int placed = 0;
        int exchanged = 0;
        // The earliest tabu mark that kept a customer from an open product in this round.
        int blockedUntil = INT_MAX;
        auto mayTake = [&](int c, int q) {
            if (state.holds(c, q))
                return false;
            if (state.tabuFree(c, q, clock))
                return true;
            blockedUntil = std::min(blockedUntil, state.memory.tabuUntil[state.pair(c, q)]);
            return false;
        };

        const int *order = state.visitOrder(-1);
        for (int i = C - 1; i >= 0 && !open.empty(); --i) {
            const int c = order[i];
            if (state.current.count(c) >= X)
                continue;
            for (int t = open.size() - 1; t >= 0; --t) {
                const int q = open[t];
                if (!mayTake(c, q))
                    continue;
                placeProduct(state, c, q, clock, assignments);
                ++placed;
                if (assignments >= state.targetAssignments)
                    return;
                break;
            }
        }
        if (open.empty())
            return;

        order = state.visitOrder(-1);
        for (int i = C - 1; i >= 0 && !open.empty(); --i) {
            const int c = order[i];
            for (int t = open.size() - 1; t >= 0; --t) {
                const int q = open[t];
                if (!mayTake(c, q))
                    continue;
                if (state.current.count(c) < X) {
                    placeProduct(state, c, q, clock, assignments);
                    ++placed;
                    break;
                }
                const int r = state.current.last(c);
                if (open.contains(r))
                    continue;
                // r's unit stays out of the open list until the next round rebuilds it.
                state.current.exchangeWithPool(c, state.current.count(c) - 1, q, Reopen::AtRebuild);
                state.resortCustomer(c);
                markTabu(state, c, q, clock);
                ++exchanged;
                break;
            }
        }
        ++clock;

        // Exchanges alone can cycle for ever (capacity passed around among full customers while
        // the incomplete ones already hold every open product), so the rounds without a placement
        // are limited to one tabu tenure.
        roundsWithoutPlacement = placed ? 0 : roundsWithoutPlacement + 1;
        if (roundsWithoutPlacement >= patience)
            return;
        if (placed == 0 && exchanged == 0) {
            // Nothing changed, so nothing will until the earliest blocking tabu mark expires:
            // the rounds until then would be the same as this one.
            if (blockedUntil == INT_MAX)
                return;
            const int skipped = std::max(0, blockedUntil + 1 - clock);
            if (roundsWithoutPlacement + skipped >= patience) {
                clock += patience - roundsWithoutPlacement;
                return;
            }
            clock += skipped;
            roundsWithoutPlacement += skipped;
        }
    }
}

Evaluation runSimpleSearch(SolverState &state, double er, BestSolutions &best) {
    state.run.log(kLogInformation, "Starting simple tabu-search algo. based on swap");
    const int T = state.tabuTenure;
    int clock = T + 1;
    int pass = 0;
    Evaluation evaluation;
    long long assignments = 0;
    auto logRound = [&] {
        evaluation = state.evaluate();
        er = evaluation.expectedRevenue;
        assignments = evaluation.assignments;
        state.run.log(kLogInformation,
                      "  Tabu-swap round " + std::to_string(pass) + ": ER=" + logNumber(er)
                          + "  nViolations=" + std::to_string(evaluation.violations)
                          + "  nAds=" + std::to_string(assignments));
        offerSeen(best, state.current.solution(), evaluation);
    };
    // Once the tabu memory is cleared only clock differences matter, so the clock restarts there;
    // it would otherwise grow by a tenure per round and could overflow over a long run.
    auto swapRound = [&] {
        state.memory.tabuUntil.fill(0);
        clock = T + 1;
        tabuSwapSearch(state, clock, er, kAnyResidence, 1);
        clock += 1 + T;
        ++pass;
        poolExchangePass(state, clock, er, 1);
    };

    do {
        swapRound();
        logRound();
    } while (repairCustomers(state, er, kAnyResidence, true, false, assignments) != 0);

    if (assignments < state.targetAssignments) {
        state.run.log(kLogInformation, "  Emptying product pool");
        emptyProductPool(state, clock, assignments);
        swapRound();
    }
    logRound();

    state.current.save(best.phase);
    best.run = best.phase.solution;
    best.runER = er;
    return evaluation;
}

} // namespace assignment
