// SPDX-License-Identifier: LicenseRef-Koralith
// A short list of product indices that keeps the order they were added in.
#pragma once

#include "assignment/core/checked_array.h"

#include <cstddef>

namespace assignment {

/// Up to P product indices in the order they were added; removal keeps the others' order.
class ProductList {
public:
    void reserve(int capacity) { m_items.allocate(std::size_t(capacity)); }
    void clear() { m_size = 0; }
    void append(int product) { m_items[std::size_t(m_size++)] = product; }
    /// Removes product when it is listed; nothing happens otherwise.
    void remove(int product);
    bool contains(int product) const;
    int size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    int operator[](int i) const { return m_items[std::size_t(i)]; }

private:
    CheckedArray<int> m_items;
    int m_size = 0;
};

} // namespace assignment
