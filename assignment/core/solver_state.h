// SPDX-License-Identifier: LicenseRef-Koralith
// The state of one solver run and the operations every search phase shares: evaluation, the
// re-sort of a customer's products, the customer visit orders and the start value of rho.
#pragma once

#include "assignment/core/checked_array.h"
#include "assignment/core/problem.h"
#include "assignment/core/solution.h"
#include "assignment/core/solution_state.h"

#include <climits>
#include <cstddef>

class RunControl;

namespace assignment {

/// Passed as maxResidence where no pair is to be excluded.
constexpr int kAnyResidence = INT_MAX;

/// Tabu tenures above this are cut to it, so that clock + tenure stays inside an int for every
/// run the searches can make (a tenure this long already outlasts any search).
constexpr int kMaxTabuTenure = 1 << 28;

struct Evaluation {
    double expectedRevenue = 0.0; ///< Σ probability × margin over the assigned pairs (ER)
    long long violations = 0;     ///< customers whose product count is neither 0 nor X
    long long assignments = 0;    ///< assigned pairs
};

/// Where the swap-partner scan of one product starts: positions into the product's ranking,
/// which runs from its best customer (position 0) to its worst (C-1), then the dummy customer.
struct RankingCursor {
    const int *ranking = nullptr;
    int savedStart = 0;
    int cursor = 0;
    int product = 0;
    bool save = true;
};

/// The tabu memory of the searches, kept for the whole run (allocateSearchMemory).
struct SearchMemory {
    CheckedArray<int> tabuUntil;         ///< C·P; c may receive p only while tabuUntil < clock
    CheckedArray<int> residenceCount;    ///< C·P; minor iterations a pair has been assigned
    CheckedArray<RankingCursor> cursors; ///< one per product, for the swap-partner scans
};

/// Scratch for the short sorts after every move: P keys, P values and the host sort's work area,
/// kept for the whole run.
struct SortScratch {
    CheckedArray<float> keys;
    CheckedArray<int> values;
    CheckedArray<double> work;
};

/// The best solutions of a run, handed from the simple search to the complex search.
struct BestSolutions {
    Solution run;           ///< the best feasible solution of the searches, the one written
    double runER = 0.0;     ///< its ER
    SolutionSnapshot phase; ///< the best solution of the last phase that kept one
    /// Whether the solutions met on the way compete with run (offerSeen, written_solution.h).
    bool keepSeen = false;
    /// The best feasible solution met on the way that earns more than nothing; with no customer
    /// until one does, the empty assignment.
    Solution seen;
    double seenER = 0.0; ///< its ER
};

/// Everything one solver run works on, from the greedy start to the last search phase. Arrays
/// over customer-product pairs are indexed c·P+p and allocated once per run; customer lists are
/// short (about X entries). The phases are free functions over this state (greedy.h,
/// simple_search.h); the complex search with shift moves adds its own phase over the same fields
/// and keeps its shift candidate lists (one per product) and its weights itself.
///
/// Between moves every list of `current` is sorted by decreasing revenue for its customer
/// (resortCustomer), except right after a repair has appended to it.
class SolverState {
public:
    /// Sizes the state for the problem, starts with every customer empty and every product at its
    /// maximum quantity, and ranks the customers of every product.
    SolverState(const Problem &problem, const SolverSettings &settings, RunControl &run,
                StopFlags stopFlags = {});

    // The problem, read only.
    const int nProducts;            ///< P
    const int nCustomers;           ///< C
    const int nAds;                 ///< X
    const float *const revenue;     ///< (C+1)·P, see Problem
    const int *const maxQuantities; ///< P
    const SolverSettings settings;
    const int tabuTenure; ///< settings.tabuListSize, cut into [0, kMaxTabuTenure]
    RunControl &run;
    const StopFlags stopFlags;
    /// min(Σ maxQuantities, C·X): the assignments a complete solution makes.
    const long long targetAssignments;

    /// The current solution and its bookkeeping, changed only through its moves.
    SolutionState current;
    SearchMemory memory;
    SortScratch scratch;

    std::size_t pair(int customer, int product) const {
        return std::size_t(customer) * std::size_t(nProducts) + std::size_t(product);
    }
    float revenueOf(int customer, int product) const { return revenue[pair(customer, product)]; }
    // Indexed with pair() like the other pair arrays, so that hot loops share the row offset.
    bool holds(int customer, int product) const {
        return current.holderFlags()[pair(customer, product)] != 0;
    }
    bool tabuFree(int customer, int product, int clock) const {
        return memory.tabuUntil[pair(customer, product)] < clock;
    }
    bool residenceBelow(int customer, int product, int maxResidence) const {
        return memory.residenceCount[pair(customer, product)] < maxResidence;
    }

    /// Row p of the rankings: all customers by decreasing revenue for p (stable among equal
    /// revenues), then the dummy customer C; C+1 entries.
    const int *ranking(int product) const {
        return m_productRanking.data() + std::size_t(product) * (std::size_t(nCustomers) + 1);
    }

    /// ER, violations and assignments of solution (of `current` when none is given).
    Evaluation evaluate(const Solution &solution) const;
    Evaluation evaluate() const { return evaluate(current.solution()); }

    /// Sorts the customer's list by decreasing revenue again (stable among equal revenues).
    void resortCustomer(int customer) {
        current.sortByRevenue(customer, revenue + pair(customer, 0), scratch.keys.data(),
                              scratch.work.data());
    }

    /// Fills the visit order for mode and returns the C customers; visit them from index C-1
    /// down to 0. Successive calls with mode <= 0 cycle through: decreasing revenue of product 0,
    /// 1, ..., P-1, increasing revenue of product 0, ..., P-1, then P random orders. Mode > 0
    /// always gives a random order. Random keys are drawn for customers C-1 down to 0.
    const int *visitOrder(int mode);
    /// The next visit order is the first of the cycle again.
    void restartVisitOrders() { m_visitCounter = 0; }
    /// Visit orders drawn since the last restart.
    int visitOrdersDrawn() const { return m_visitCounter; }

    /// The stored revenue at fraction settings.rhoStartPercentile of the sorted revenues of the
    /// current solution's pairs whose residenceCount is below limit. Without any such pair, the
    /// largest revenue of the matrix (1 when the matrix is empty).
    float rhoStart(int limit) const;

    /// Allocates the search memory: tabuUntil and residenceCount zeroed, every cursor at
    /// position C-1.
    void allocateSearchMemory();

private:
    void buildRankings();

    CheckedArray<int> m_productRanking; // P·(C+1), see ranking
    // Visit orders: C customers and their C sort keys.
    CheckedArray<int> m_orderCustomers;
    CheckedArray<float> m_orderKeys;
    int m_visitCounter = 0;
};

} // namespace assignment
