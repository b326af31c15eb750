// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/revenue_store.h"

#include "plugin/support/allocation.h"

#include <algorithm>
#include <cstring>

namespace assignment {

void RevenueStore::grow(std::size_t count) {
    m_size += count;
    const std::size_t pagesNeeded = (m_size + kPageMask) >> kPageShift;
    if (pagesNeeded <= m_pageCount)
        return;
    m_pages = static_cast<float **>(reallocateOrStop(m_pages, pagesNeeded * sizeof(float *)));
    for (; m_pageCount < pagesNeeded; ++m_pageCount)
        m_pages[m_pageCount] = allocateArrayOrStop<float>(kPageSize);
}

CheckedArray<float> RevenueStore::takeContiguous(std::size_t zeroTail) {
    CheckedArray<float> matrix(m_size + zeroTail);
    for (std::size_t page = 0, done = 0; done < m_size; ++page, done += kPageSize) {
        const std::size_t n = std::min(kPageSize, m_size - done);
        std::memcpy(matrix.data() + done, m_pages[page], n * sizeof(float));
    }
    std::fill(matrix.data() + m_size, matrix.data() + m_size + zeroTail, 0.0f);
    release();
    return matrix;
}

void RevenueStore::release() {
    for (std::size_t page = 0; page < m_pageCount; ++page)
        alignedFree(m_pages[page]);
    alignedFree(m_pages);
    m_pages = nullptr;
    m_pageCount = 0;
    m_size = 0;
}

} // namespace assignment
