// SPDX-License-Identifier: LicenseRef-Koralith
// The state of one solver run and the operations every search phase shares: evaluation, the
// re-sort of a customer's products, the customer visit orders and the start value of rho.
#pragma once

#include "checked_array.h"
#include "problem.h"
#include "solution.h"

#include <climits>
#include <cstddef>
#include <vector>

class RunControl;

namespace assignment {

/// Passed as maxResidence where no pair is to be excluded.
constexpr int kAnyResidence = INT_MAX;

/// Tabu tenures above this are cut to it, so that clock + tenure stays inside an int for every
/// run the searches can make (a tenure this long already outlasts any search).
constexpr int kMaxTabuTenure = 1 << 28;

struct Evaluation
{
    double expectedRevenue = 0.0; ///< Σ probability × margin over the assigned pairs (ER)
    long long violations = 0;     ///< customers whose product count is neither 0 nor X
    long long assignments = 0;    ///< assigned pairs
};

/// Where the swap-partner scan of one product starts: positions into the product's ranking,
/// which runs from its best customer (position 0) to its worst (C-1), then the dummy customer.
struct RankingCursor
{
    const int *ranking = nullptr;
    int savedStart = 0;
    int cursor = 0;
    int product = 0;
    bool save = true;
};

/// Up to P product indices in the order they were added; removal keeps the others' order.
class ProductList
{
public:
    void reserve(int capacity) { m_items.allocate(std::size_t(capacity)); }
    void clear() { m_size = 0; }
    void append(int product) { m_items[std::size_t(m_size++)] = product; }
    void remove(int product);
    bool contains(int product) const;
    int size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    int operator[](int i) const { return m_items[std::size_t(i)]; }
    void release()
    {
        m_items.release();
        m_size = 0;
    }

private:
    CheckedArray<int> m_items;
    int m_size = 0;
};

/// Everything one solver run works on, from the greedy start to the last search phase. Arrays
/// over customer-product pairs are indexed c·P+p and allocated once per run; customer lists are
/// short (about X entries). The phases are free functions over this state (greedy.h,
/// swap_search.h); the penalised search with shift moves adds its own phase over the same fields
/// and keeps its shift candidate lists (one per product) itself, built when it starts.
///
/// Invariants between moves: every list of `current` holds distinct products, sorted by
/// decreasing revenue for its customer (resortCustomer), except right after a repair has appended
/// to it; assignedFlags[c·P+p] is 1 exactly when p is in c's list; remainingQuantity[p] equals
/// maxQuantities[p] minus the number of holders of p and is never negative.
class SolverState
{
public:
    /// Sizes the state for the problem, starts with every customer empty and every product at its
    /// maximum quantity, and ranks the customers of every product.
    SolverState(const Problem &problem, const SolverSettings &settings, RunControl &run,
                StopFlags stopFlags = {});

    // The problem, read only.
    const int nProducts;  ///< P
    const int nCustomers; ///< C
    const int nAds;       ///< X
    const float *const revenue;      ///< (C+1)·P, see Problem
    const int *const maxQuantities;  ///< P
    const SolverSettings settings;
    const int tabuTenure; ///< settings.tabuListSize, cut into [0, kMaxTabuTenure]
    RunControl &run;
    const StopFlags stopFlags;
    /// min(Σ maxQuantities, C·X): the assignments a complete solution makes.
    const long long targetAssignments;

    // The current solution (customerProducts) and its bookkeeping.
    Solution current;
    CheckedArray<unsigned char> assignedFlags; ///< C·P
    CheckedArray<int> remainingQuantity;       ///< P; a product above 0 is open

    /// P·(C+1): row p lists all customers by decreasing revenue for p (stable among equal
    /// revenues), then the dummy customer C.
    CheckedArray<int> productRanking;

    // Tabu memory of the searches (allocateSearchMemory).
    CheckedArray<int> tabuUntil;      ///< C·P; c may receive p only while tabuUntil < clock
    CheckedArray<int> residenceCount; ///< C·P; minor iterations a pair has been assigned
    int tabuClock = 0;                ///< the penalised search's clock
    CheckedArray<RankingCursor> cursors; ///< one per product
    ProductList openProducts;            ///< products with remainingQuantity > 0

    // Visit orders (customerOrder): C customers and their C sort keys.
    CheckedArray<int> orderCustomers;
    CheckedArray<float> orderKeys;
    int visitCounter = 0;

    // Best solutions. bestSolution is what the run writes.
    Solution bestSolution;
    Solution phaseBestSolution;
    CheckedArray<int> phaseBestRemaining; ///< remainingQuantity belonging to phaseBestSolution
    double bestER = 0.0;

    // The penalised search's weights and history.
    float rho = 1.0f;
    double rhoAverage = 0.0;
    double rhoBase = 2.0;
    std::vector<int> violationHistory; ///< violations at the end of each minor iteration
    int totalMinorIterations = 0;

    // Scratch for the short sorts after every move: P keys, P values and the host sort's work
    // area, kept for the whole run.
    CheckedArray<float> sortKeys;
    CheckedArray<int> sortValues;
    CheckedArray<double> sortWork;

    std::size_t pair(int customer, int product) const
    {
        return std::size_t(customer) * std::size_t(nProducts) + std::size_t(product);
    }
    float revenueOf(int customer, int product) const { return revenue[pair(customer, product)]; }
    bool holds(int customer, int product) const { return assignedFlags[pair(customer, product)] != 0; }
    bool tabuFree(int customer, int product, int clock) const
    {
        return tabuUntil[pair(customer, product)] < clock;
    }
    bool residenceBelow(int customer, int product, int maxResidence) const
    {
        return residenceCount[pair(customer, product)] < maxResidence;
    }

    /// ER, violations and assignments of solution (of `current` when none is given).
    Evaluation evaluate(const Solution &solution) const;
    Evaluation evaluate() const { return evaluate(current); }

    /// Sorts the customer's list by decreasing revenue again (stable among equal revenues).
    void resortCustomer(int customer);

    /// Fills the visit order for mode and returns the C customers; visit them from index C-1
    /// down to 0. Successive calls with mode <= 0 cycle through: decreasing revenue of product 0,
    /// 1, ..., P-1, increasing revenue of product 0, ..., P-1, then P random orders. Mode > 0
    /// always gives a random order. Random keys are drawn for customers C-1 down to 0.
    const int *visitOrder(int mode);

    /// The stored revenue at fraction settings.rhoStartPercentile of the sorted revenues of the
    /// current solution's pairs whose residenceCount is below limit. Without any such pair, the
    /// largest revenue of the matrix (1 when the matrix is empty).
    float rhoStart(int limit) const;

    /// Allocates the tabu memory and the ranking cursors of the searches: tabuUntil and
    /// residenceCount zeroed, every cursor at position C-1, the history empty.
    void allocateSearchMemory();
    /// Frees everything but bestSolution.
    void releaseWorkingMemory();

    /// Rebuilds assignedFlags from `current`.
    void rebuildAssignedFlags();

private:
    void buildRankings();
};

} // namespace assignment
