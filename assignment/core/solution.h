// SPDX-License-Identifier: LicenseRef-Koralith
// Which products every customer receives: one short list of product indices per customer.
#pragma once

#include "assignment/core/checked_array.h"

namespace assignment {

/// C product lists laid out in one block with a fixed number of slots per customer, so that a
/// customer's list is one contiguous run and a whole solution copies with two memcpy calls (the
/// searches keep several solutions and copy them often). The slot count starts at X and grows,
/// for every customer at once, only when a list would overflow it; the complex search can give
/// a customer more than X products for a while.
class Solution {
public:
    Solution() = default;

    /// customers empty lists with room for slotsPerCustomer products each.
    void reset(int customers, int slotsPerCustomer);
    /// Frees the lists.
    void release();

    int customerCount() const { return int(m_counts.size()); }
    int count(int customer) const { return m_counts[std::size_t(customer)]; }
    /// The C product counts, one per customer.
    const int *counts() const { return m_counts.data(); }
    const int *products(int customer) const { return m_products.data() + offset(customer); }
    int *products(int customer) { return m_products.data() + offset(customer); }
    int product(int customer, int j) const { return m_products[offset(customer) + std::size_t(j)]; }
    /// The last entry: the weakest product once the list is sorted by decreasing revenue.
    int last(int customer) const { return product(customer, count(customer) - 1); }

    void append(int customer, int product);
    void replaceAt(int customer, int j, int product) {
        m_products[offset(customer) + std::size_t(j)] = product;
    }
    /// Removes entry j; the other entries keep their order.
    void removeAt(int customer, int j);
    void clearCustomer(int customer) { m_counts[std::size_t(customer)] = 0; }
    /// Index of product in the customer's list, or -1.
    int indexOf(int customer, int product) const;

    long long totalAssignments() const;

private:
    std::size_t offset(int customer) const { return std::size_t(customer) * std::size_t(m_slots); }
    void growSlots(int slots);

    int m_slots = 0;
    CheckedArray<int> m_counts;
    CheckedArray<int> m_products;
};

} // namespace assignment
