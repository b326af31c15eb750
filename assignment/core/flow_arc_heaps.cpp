// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/flow_arc_heaps.h"

namespace assignment {

// Heaps can differ in length, so threads take blocks of 16 as they finish: 100 nodes give 10000
// heaps, 625 blocks.
void FlowArcHeaps::heapify(int threadCount) {
    const long long heaps = (long long)m_heaps.size();
#pragma omp parallel for schedule(dynamic, 16) num_threads(threadCount)
    for (long long i = 0; i < heaps; ++i)
        std::make_heap(m_heaps[std::size_t(i)].begin(), m_heaps[std::size_t(i)].end(), later);
}

// Counts outdated entries too, since top() drops them only once they reach the front.
std::size_t FlowArcHeaps::entryCount() const {
    std::size_t count = 0;
    for (const CheckedVector<Entry> &h : m_heaps)
        count += h.size();
    return count;
}

} // namespace assignment
