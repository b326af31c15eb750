// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/solution.h"

#include <algorithm>

namespace assignment {

// Keeps the customers' lists in one block with a stride of m_slots, while m_counts says how many
// entries of each list are live. Edits happen in place, but append widens the stride for all
// customers through growSlots once a list is full, so a pointer taken from products() must not be
// used after an append.
void Solution::reset(int customers, int slotsPerCustomer) {
    m_slots = std::max(1, slotsPerCustomer);
    m_counts.assign(std::size_t(customers), 0);
    m_products.allocate(std::size_t(customers) * std::size_t(m_slots));
}

void Solution::release() {
    m_slots = 0;
    m_counts.release();
    m_products.release();
}

void Solution::append(int customer, int product) {
    int &n = m_counts[std::size_t(customer)];
    if (n == m_slots)
        growSlots(m_slots + 1);
    m_products[offset(customer) + std::size_t(n)] = product;
    ++n;
}

void Solution::removeAt(int customer, int j) {
    int *list = products(customer);
    int &n = m_counts[std::size_t(customer)];
    std::copy(list + j + 1, list + n, list + j);
    --n;
}

int Solution::indexOf(int customer, int product) const {
    const int *list = products(customer);
    for (int j = 0; j < count(customer); ++j)
        if (list[j] == product)
            return j;
    return -1;
}

long long Solution::totalAssignments() const {
    long long total = 0;
    for (int n : m_counts)
        total += n;
    return total;
}

// With slots going from 3 to 4, customer 2's list moves from offset 6 to 8. m_slots changes last
// because products(c) still needs the old stride during the copy.
void Solution::growSlots(int slots) {
    const int customers = customerCount();
    CheckedArray<int> grown(std::size_t(customers) * std::size_t(slots));
    for (int c = 0; c < customers; ++c)
        std::copy(products(c), products(c) + count(c), grown.data() + std::size_t(c) * slots);
    m_products.swap(grown);
    m_slots = slots;
}

} // namespace assignment
