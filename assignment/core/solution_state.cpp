// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/solution_state.h"

#include "plugin/contract/sorting/sorting.h"

#include <algorithm>

namespace assignment {

// Carries out the changes that span a customer's whole list or the whole solution, keeping lists,
// holder flags, units left and the open list in step. Snapshots store just the lists and the units
// left; flags and open products are derived again on restore. A reset must come first, since it
// sets the product count that pair() multiplies by.
void SolutionState::reset(int nCustomers, int nProducts, int nAds, const int *maxQuantities) {
    m_nProducts = nProducts;
    m_solution.reset(nCustomers, nAds);
    m_holds.assign(std::size_t(nCustomers) * std::size_t(nProducts), 0);
    m_remaining.allocate(std::size_t(nProducts));
    std::copy(maxQuantities, maxQuantities + nProducts, m_remaining.data());
    m_open.reserve(nProducts);
    rebuildOpenProducts();
}

void SolutionState::clearCustomer(int customer) {
    const int *list = m_solution.products(customer);
    // The list is emptied only after this loop, which still reads its entries and count.
    for (int j = 0; j < m_solution.count(customer); ++j) {
        m_holds[pair(customer, list[j])] = 0;
        returnUnit(list[j], Reopen::Now);
    }
    m_solution.clearCustomer(customer);
}

void SolutionState::sortByRevenue(int customer, const float *revenueRow, float *keys,
                                  double *work) {
    const int n = m_solution.count(customer);
    if (n <= 1)
        return;
    int *list = m_solution.products(customer);
    // Negated keys make an ascending sort yield decreasing revenue: 5 and 9 become -5 and -9, so 9
    // comes first.
    for (int j = 0; j < n; ++j)
        keys[j] = -revenueRow[list[j]];
    sortFloatIntNoAllocation(keys, list, 0, n, work);
}

void SolutionState::rebuildOpenProducts() {
    m_open.clear();
    for (int p = m_nProducts - 1; p >= 0; --p)
        if (m_remaining[std::size_t(p)] > 0)
            m_open.append(p);
}

void SolutionState::save(SolutionSnapshot &snapshot) const {
    snapshot.solution = m_solution;
    snapshot.remaining = m_remaining;
}

void SolutionState::restore(const SolutionSnapshot &snapshot) {
    m_solution = snapshot.solution;
    m_remaining = snapshot.remaining;
    rebuildHolderFlags();
    // The open order may differ from the one at save time, because returned units append products
    // at the end while a rebuild lists them from P-1 down.
    rebuildOpenProducts();
}

void SolutionState::rebuildHolderFlags() {
    m_holds.fill(0);
    for (int c = 0; c < m_solution.customerCount(); ++c) {
        const int *list = m_solution.products(c);
        for (int j = 0; j < m_solution.count(c); ++j)
            m_holds[pair(c, list[j])] = 1;
    }
}

} // namespace assignment
