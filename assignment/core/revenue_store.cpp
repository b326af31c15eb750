// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/revenue_store.h"

#include "plugin/support/allocation.h"
#include "plugin/support/thread_count.h"

#include <algorithm>
#include <cstring>

namespace assignment {

namespace {

// No more threads than pages: a small problem's copy is done before a team of idle threads
// would have started.
int copyTeam(int threadCount, long long pages) {
    return int(std::min<long long>(runThreadCount(threadCount), std::max(1LL, pages)));
}

} // namespace

void RevenueStore::grow(std::size_t count) {
    m_size += count;
    const std::size_t pagesNeeded = (m_size + kPageMask) >> kPageShift;
    if (pagesNeeded <= m_pageCount)
        return;
    m_pages = static_cast<float **>(reallocateOrStop(m_pages, pagesNeeded * sizeof(float *)));
    for (; m_pageCount < pagesNeeded; ++m_pageCount)
        m_pages[m_pageCount] = allocateArrayOrStop<float>(kPageSize);
}

CheckedArray<float> RevenueStore::takeContiguous(std::size_t zeroTail, int threadCount) {
    CheckedArray<float> matrix(m_size + zeroTail);
    const long long pages = (long long)((m_size + kPageMask) >> kPageShift);
    // Page by page on every thread, each page freed once copied, so that the store shrinks
    // while the matrix grows.
#pragma omp parallel for schedule(static) num_threads(copyTeam(threadCount, pages))
    for (long long page = 0; page < pages; ++page) {
        const std::size_t done = std::size_t(page) << kPageShift;
        const std::size_t n = std::min(kPageSize, m_size - done);
        std::memcpy(matrix.data() + done, m_pages[page], n * sizeof(float));
        std::free(m_pages[page]);
        m_pages[page] = nullptr;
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
