// SPDX-License-Identifier: LicenseRef-Koralith
// The best placement of the customers' products under the capacities, exactly, as a min-cost flow
// on the graph of the products.
#pragma once

#include "assignment/core/checked_array.h"
#include "assignment/core/flow_arc_heaps.h"
#include "assignment/core/problem.h"
#include "assignment/core/solution.h"
#include "plugin/support/checked_vector.h"

#include <cstdint>
#include <limits>

namespace assignment {

struct FlowSettings {
    int threadCount = 0; ///< a limit as runThreadCount takes it (below 1: the OpenMP maximum)
};

/// What balance() and solve() end with.
enum class FlowOutcome {
    Balanced,   ///< every unit placed, no product above its capacity
    Infeasible, ///< the units cannot be placed (only with a served set that asks too much)
    Stopped     ///< mayGoOn() said no
};

/// With X = 1 every customer holds one product or nothing; with X >= 2 every customer of a served
/// set holds X different products and the others nothing. The flow places the units so that the
/// ER is the highest the capacities allow: a min-cost flow (customer-product arcs of capacity 1
/// and cost minus the pair's ER) whose customers collapse onto the P+1 nodes of the product graph,
/// the products and a node "rest" that takes the capacity left unused and, with X = 1, the
/// customers who get nothing. The arc u→v stands for the cheapest customer that holds u and could
/// take v instead (FlowArcHeaps). Successive shortest paths, one unit each, run from nodes with
/// more units than they keep to nodes with fewer; the node potentials are kept so that every
/// reduced cost is at least 0, and a product's multiplier is the rest's potential minus its own.
///
/// Only a customer's candidates take part in the paths: its X best products by reduced revenue
/// under the starting multipliers and the next one (or nothing, with X = 1). Once balanced, a
/// pricing pass compares every pair with the final multipliers; a customer that would rather
/// hold another product is moved to its best ones and they join its candidates (past X + 10 it
/// takes every product), and the flow balances again. solve() ends when no pair
/// prices in, so the placement is optimal over all pairs. Draws no random numbers; the parallel
/// parts work customer by customer, so nothing depends on the thread count.
class TransportFlow {
public:
    TransportFlow(const Problem &problem, int nAds, const FlowSettings &settings);

    /// X = 1: every customer takes part, holding its best product under lambda (P multipliers,
    /// each at least 0) or nothing.
    void startEveryCustomer(const double *lambda);
    /// X >= 2: the customers with served[c] != 0 take part, each holding its X best products
    /// under lambda.
    void startServed(const double *lambda, const unsigned char *served);

    /// Balances and prices until no pair prices in. mayGoOn() is asked every few hundred paths.
    template <typename Poll> FlowOutcome solve(Poll mayGoOn) {
        for (;;) {
            const FlowOutcome outcome = balance(mayGoOn);
            if (outcome != FlowOutcome::Balanced || !mayGoOn())
                return outcome == FlowOutcome::Balanced ? FlowOutcome::Stopped : outcome;
            if (price() == 0)
                return FlowOutcome::Balanced;
        }
    }

    /// Places the units anew over the candidates only, without pricing: optimal over the pairs
    /// that take part. When no path leads on, customers get every product as candidate if
    /// mayWiden, else the answer is Infeasible.
    template <typename Poll> FlowOutcome balance(Poll mayGoOn, bool mayWiden = true) {
        long long paths = 0;
        while (m_unitsToMove > 0) {
            if ((++paths & 255) == 0 && !mayGoOn())
                return FlowOutcome::Stopped;
            const int target = shortestPath();
            if (target >= 0)
                augment(target);
            else if (!mayWiden || !widen())
                return FlowOutcome::Infeasible;
        }
        return FlowOutcome::Balanced;
    }

    int customerCount() const { return m_C; }
    /// Gains below this are rounding.
    double tolerance() const { return m_tolerance; }

    /// The multiplier of product p: what one more unit of its capacity would be worth.
    double multiplier(int product) const {
        return m_node.potential[std::size_t(m_rest)] - m_node.potential[std::size_t(product)];
    }
    /// P multipliers, each at least 0 (a negative one belongs to a product nobody wants: 0 is as
    /// good a multiplier for it).
    void multipliers(double *lambda) const;
    /// The ER of the placement, as the sum kept move by move.
    double expectedRevenue() const { return m_node.er; }
    /// The placement as a solution: C lists by decreasing revenue.
    void writeSolution(Solution &solution) const;

    bool serves(int customer) const { return m_active[std::size_t(customer)] != 0; }
    /// The sum of c's X best reduced revenues under the current multipliers: what serving c is
    /// worth at those prices (X >= 2).
    double reducedValue(int customer) const;
    /// The reducedValue of every customer, in parallel (C values).
    void reducedValues(double *values) const;
    /// X >= 2: c joins the served set with its X best products, or leaves it; balance() then
    /// places the units again.
    void addCustomer(int customer);
    void removeCustomer(int customer);

    /// Remembers the current placement; rollback() returns to it, undoing every move since.
    void mark();
    void rollback();

    struct Counts {
        long long paths = 0;        ///< units moved along shortest paths
        int pricingRounds = 0;      ///< pricing passes made
        long long repriced = 0;     ///< customers moved by the pricing passes
        long long widened = 0;      ///< customers given every product as candidate
        std::size_t arcEntries = 0; ///< heap entries when the flow started
    };
    const Counts &counts() const { return m_counts; }

private:
    static constexpr std::uint8_t kEveryProduct = 255;
    static constexpr double kInfinity = std::numeric_limits<double>::infinity();

    /// A customer's best options (the products with capacity and, with X = 1, the rest) by
    /// decreasing reduced revenue, the lower index first among equal ones.
    struct Ranking {
        explicit Ranking(int size)
            : value(static_cast<std::size_t>(size)), option(static_cast<std::size_t>(size)) {}
        CheckedVector<double> value;
        CheckedVector<int> option;
        int ranked = 0;
    };
    void start(const double *lambda);
    /// The customer's `count` best options under lambda (fewer when it has fewer).
    void rankOptions(int customer, const double *lambda, int count, Ranking &ranking) const;
    /// The sum of its X best reduced revenues, -infinity without X products.
    double valueOfBest(int customer, const double *lambda, Ranking &ranking) const;
    /// Gives c the first X options of ranking and the candidates that go with them, added to its
    /// earlier ones when keepCandidates is set.
    void place(int customer, const Ranking &ranking, bool keepCandidates);
    void pushEntries(int customer, bool append);
    void move(int customer, int from, int to);
    void touch(int customer);
    void currentMultipliers(double *lambda) const;
    void countUnitsToMove();

    /// More units than kept (> 0) or fewer (< 0).
    long long excess(int node) const;
    bool usable(int node) const { return node == m_rest || m_quantity[std::size_t(node)] > 0; }
    /// The cheapest arc u→v at the current potentials; false when there is none.
    bool arcCost(int from, int to, double &cost, bool &viaCustomer);
    /// Dijkstra from every node with units to give; the nearest node that lacks units, or -1.
    int shortestPath();
    void augment(int target);
    /// After a Dijkstra that reached no node lacking units: every customer holding a reached
    /// node gets every product as candidate. False when none could.
    bool widen();
    /// Moves every customer that prices in; returns their number.
    long long price();
    double entryKey(int customer, int from, int to) const;
    double pairER(int customer, int product) const {
        return double(m_revenue[std::size_t(customer) * std::size_t(m_P) + std::size_t(product)])
               - kRevenueOffset;
    }
    int *held(int customer) { return m_held.data() + std::size_t(customer) * std::size_t(m_X); }
    const int *held(int customer) const {
        return m_held.data() + std::size_t(customer) * std::size_t(m_X);
    }
    const int *candidates(int customer) const {
        return m_candidates.data() + std::size_t(customer) * std::size_t(m_K);
    }

    const float *const m_revenue;
    const int m_P;
    const int m_C;
    const int m_X;
    const int m_rest;      ///< the node after the products
    const int m_nodes;     ///< P + 1
    const int m_K;         ///< most candidates of a customer
    const bool m_optional; ///< X = 1: a customer may hold nothing (the rest)
    const int m_threads;
    // Scratch of the serial parts.
    mutable Ranking m_ranking;
    mutable CheckedVector<double> m_lambda;
    double m_tolerance = 0.0; ///< below this a pricing difference is rounding

    CheckedArray<int> m_quantity;         ///< per node; the rest's is unbounded
    CheckedArray<unsigned char> m_active; ///< C
    CheckedArray<int> m_held;             ///< C·X; the rest (P) for a customer holding nothing
    CheckedArray<int> m_candidates;       ///< C·K
    CheckedArray<std::uint8_t> m_candidateCount; ///< C; kEveryProduct for all of them
    CheckedArray<int> m_version;                 ///< C
    /// What the units and the potentials are at the nodes, and the ER they make.
    struct NodeState {
        CheckedArray<long long> load;    ///< units held per node
        CheckedArray<long long> through; ///< per product: units kept (at most its capacity)
        CheckedArray<double> potential;  ///< per node
        long long loadSum = 0;           ///< units held on products
        long long throughSum = 0;
        double er = 0.0;
    };
    NodeState m_node;
    long long m_unitsToMove = 0; ///< the sum of the positive excesses
    FlowArcHeaps m_heaps;
    Counts m_counts;

    // Dijkstra's scratch, per node.
    CheckedArray<double> m_distance;
    CheckedArray<unsigned char> m_done;
    CheckedArray<int> m_predecessor;
    CheckedArray<unsigned char> m_viaCustomer;
    CheckedVector<int> m_moved; ///< customer, from, to of the path being augmented

    // The journal of mark() and rollback().
    int m_trial = 0;
    CheckedArray<int> m_touchedIn; ///< C: the trial that saved the customer
    CheckedVector<int> m_savedCustomers;
    CheckedVector<int> m_savedHeld;       ///< X each
    CheckedVector<int> m_savedCandidates; ///< K each
    CheckedVector<std::uint8_t> m_savedCounts;
    CheckedVector<unsigned char> m_savedActive;
    NodeState m_marked;
    CheckedArray<unsigned char> m_violates; ///< C, pricing's scratch
};

} // namespace assignment
