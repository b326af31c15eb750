// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/product_list.h"

#include <algorithm>

namespace assignment {

// Both methods scan from the front, so cost grows with the list's length; removal stops at the
// first match.
void ProductList::remove(int product) {
    for (int i = 0; i < m_size; ++i) {
        if (m_items[std::size_t(i)] == product) {
            // Copying leftwards over itself is valid: the destination starts before the source.
            std::copy(m_items.data() + i + 1, m_items.data() + m_size, m_items.data() + i);
            --m_size;
            return;
        }
    }
}

bool ProductList::contains(int product) const {
    for (int i = 0; i < m_size; ++i)
        if (m_items[std::size_t(i)] == product)
            return true;
    return false;
}

} // namespace assignment
