// SPDX-License-Identifier: LicenseRef-Koralith
// The solution a search works on, with who holds what and the units left of every product, kept
// in step by the moves that change it.
#pragma once

#include "assignment/core/checked_array.h"
#include "assignment/core/product_list.h"
#include "assignment/core/solution.h"

#include <cstddef>

namespace assignment {

/// What a move does with a product that its returned unit reopens (from 0 units left to 1).
enum class Reopen {
    Now,       ///< the product joins the end of the open list
    AtRebuild, ///< the product stays off the open list until rebuildOpenProducts
};

/// A solution with the units left of every product, to go back to later.
struct SolutionSnapshot {
    Solution solution;
    CheckedArray<int> remaining; ///< P
};

/// The current solution of a search (one list of products per customer) and its bookkeeping:
/// a holder flag per customer-product pair, the units left of every product and the list of
/// open products, the ones with units left. Only the moves below change them, so they always
/// agree:
/// - every list holds distinct products, and holds(c, p) exactly when p is in c's list;
/// - remaining(p) is p's maximum quantity minus the number of its holders, never negative;
/// - the open list holds each product at most once and only products with units left; right
///   after rebuildOpenProducts it holds all of them, from P-1 down to 0. A move whose last unit
///   of a product goes takes the product off the list, a unit returned to a product with none
///   left puts it back at the end (unless the move defers that to the next rebuild); the others
///   keep their order.
///
/// No move re-sorts a list: moves that append or replace leave the new product where it went,
/// and the caller re-sorts (sortByRevenue) where the search wants the order by revenue.
class SolutionState {
public:
    /// C empty customers with room for X products each and every product at its maximum
    /// quantity, all of them open.
    void reset(int nCustomers, int nProducts, int nAds, const int *maxQuantities);

    const Solution &solution() const { return m_solution; }
    int count(int customer) const { return m_solution.count(customer); }
    /// The C product counts, one per customer.
    const int *counts() const { return m_solution.counts(); }
    const int *products(int customer) const { return m_solution.products(customer); }
    int product(int customer, int j) const { return m_solution.product(customer, j); }
    int last(int customer) const { return m_solution.last(customer); }
    int indexOf(int customer, int product) const { return m_solution.indexOf(customer, product); }
    long long totalAssignments() const { return m_solution.totalAssignments(); }

    bool holds(int customer, int product) const { return m_holds[pair(customer, product)] != 0; }
    /// C·P flags at c·P+p, not 0 where c holds p.
    const unsigned char *holderFlags() const { return m_holds.data(); }
    int remaining(int product) const { return m_remaining[std::size_t(product)]; }
    const ProductList &openProducts() const { return m_open; }

    // The moves. Each states what it expects; none checks it.

    /// Customer c, not holding p, takes one unit of it (p must have one left), at the end of its
    /// list.
    void give(int customer, int product);
    /// Entry j of the customer's list goes back to stock (Reopen::Now); the other entries keep
    /// their order.
    void takeAt(int customer, int j);
    /// Every product of the customer goes back to stock (Reopen::Now), in list order.
    void clearCustomer(int customer);
    /// The customer takes product `to` (not held, with a unit left) in place of its entry j,
    /// whose product goes back to stock. `to` leaves the open list first when that was its last
    /// unit; then the returned product is reopened as `reopen` says.
    void exchangeWithPool(int customer, int j, int to, Reopen reopen);
    /// Customers c1 and c2 trade entry j1 of c1 for entry j2 of c2, each in the other's place;
    /// neither may hold the product it receives. The units left do not change.
    void swapEntries(int c1, int j1, int c2, int j2);
    /// Customer `to`, not holding it, takes the product of entry j of `from`, at the end of its
    /// list; `from`'s other entries keep their order. The units left do not change.
    void shift(int from, int j, int to);

    /// Sorts the customer's list by decreasing revenue, stable among equal revenues. revenueRow
    /// holds the customer's P revenues; keys (P floats) and work (the host sort's work area for
    /// P values) are scratch.
    void sortByRevenue(int customer, const float *revenueRow, float *keys, double *work);

    /// Lists every product with units left, from P-1 down to 0.
    void rebuildOpenProducts();

    void save(SolutionSnapshot &snapshot) const;
    /// The snapshot's solution and units left, the holder flags rebuilt from it and the open
    /// list rebuilt.
    void restore(const SolutionSnapshot &snapshot);

private:
    std::size_t pair(int customer, int product) const {
        return std::size_t(customer) * std::size_t(m_nProducts) + std::size_t(product);
    }
    /// One unit of product is taken from stock.
    void consumeUnit(int product);
    /// One unit of product goes back to stock.
    void returnUnit(int product, Reopen reopen);
    void rebuildHolderFlags();

    int m_nProducts = 0;
    Solution m_solution;
    CheckedArray<unsigned char> m_holds; // C·P
    CheckedArray<int> m_remaining;       // P
    ProductList m_open;
};

// The moves are made by the million (the greedy start, every swap and pool exchange), so they
// are inline.

inline void SolutionState::consumeUnit(int product) {
    if (--m_remaining[std::size_t(product)] == 0)
        m_open.remove(product);
}

inline void SolutionState::returnUnit(int product, Reopen reopen) {
    if (++m_remaining[std::size_t(product)] == 1 && reopen == Reopen::Now)
        m_open.append(product);
}

inline void SolutionState::give(int customer, int product) {
    m_holds[pair(customer, product)] = 1;
    m_solution.append(customer, product);
    consumeUnit(product);
}

inline void SolutionState::takeAt(int customer, int j) {
    const int product = m_solution.product(customer, j);
    m_holds[pair(customer, product)] = 0;
    m_solution.removeAt(customer, j);
    returnUnit(product, Reopen::Now);
}

inline void SolutionState::exchangeWithPool(int customer, int j, int to, Reopen reopen) {
    const int from = m_solution.product(customer, j);
    m_solution.replaceAt(customer, j, to);
    m_holds[pair(customer, from)] = 0;
    m_holds[pair(customer, to)] = 1;
    consumeUnit(to);
    returnUnit(from, reopen);
}

inline void SolutionState::swapEntries(int c1, int j1, int c2, int j2) {
    const int p1 = m_solution.product(c1, j1);
    const int p2 = m_solution.product(c2, j2);
    m_solution.replaceAt(c1, j1, p2);
    m_holds[pair(c1, p1)] = 0;
    m_holds[pair(c1, p2)] = 1;
    m_solution.replaceAt(c2, j2, p1);
    m_holds[pair(c2, p2)] = 0;
    m_holds[pair(c2, p1)] = 1;
}

inline void SolutionState::shift(int from, int j, int to) {
    const int product = m_solution.product(from, j);
    m_holds[pair(to, product)] = 1;
    m_solution.append(to, product);
    m_holds[pair(from, product)] = 0;
    m_solution.removeAt(from, j);
}

} // namespace assignment
