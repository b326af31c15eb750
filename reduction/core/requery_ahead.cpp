// SPDX-License-Identifier: LicenseRef-Koralith
#include "requery_ahead.h"

#include "neighbour_index.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace reduction {

namespace {

// Room per thread for the rows its queries looked at; a query that does not fit is made all the
// same, only not kept for later.
constexpr std::size_t kLookedPerThread = std::size_t(1) << 19;
// Queries made together: between one and this many per thread, growing while most of them are
// used and shrinking while few are.
constexpr int kMostBatchPerThread = 64;

} // namespace

struct RequeryAhead::Made {
    int row;
    float minimumDistance;
    int count;
    int thread;
    std::size_t lookedBegin;
    int lookedCount; // -1: the rows looked at are not known, so the query is not kept
};

RequeryAhead::RequeryAhead(const neighbours::NeighbourIndex &index, int k, int threadCount)
    : m_index(index), m_k(k),
      m_ahead(threadCount >= 2 && index.axisCount() >= 2 && index.activePositions(0) != nullptr),
      m_batch(std::max(1, threadCount) * 4) {
    const int threads = m_ahead ? threadCount : 1;
    for (int t = 0; t < threads; ++t)
        m_queries.push_back(std::make_unique<neighbours::NeighbourQuery>(index));
    if (!m_ahead)
        return;
    const std::size_t n = static_cast<std::size_t>(index.rowCount());
    m_expected.assign(n, std::numeric_limits<float>::quiet_NaN());
    m_madeFor.assign(n, -1);
    m_looked.resize(static_cast<std::size_t>(threads));
    for (CheckedVector<int> &looked : m_looked)
        looked.resize(kLookedPerThread);
    m_lookedFill.assign(static_cast<std::size_t>(threads), 0);
}

RequeryAhead::~RequeryAhead() = default;

void RequeryAhead::expect(int row, float longest) {
    if (!m_ahead)
        return;
    m_expected[row] = longest;
    m_due.push_back({longest, row});
    std::push_heap(m_due.begin(), m_due.end(), std::greater<>());
}

void RequeryAhead::forget(int row) {
    if (m_ahead)
        m_expected[row] = std::numeric_limits<float>::quiet_NaN();
}

int RequeryAhead::query(int row, float minimumDistance, int *neighbours, double *distances) {
    if (!m_ahead) {
        return neighbours::findNeighbours(*m_queries[0], row, m_k, neighbours, distances,
                                          minimumDistance, true);
    }
    if (madeStillHolds(row, minimumDistance))
        ++m_usedSinceBatch;
    else
        makeAhead(row, minimumDistance); // the row's own query first, on the index as it is
    const int m = m_madeFor[row];
    m_madeFor[row] = -1;
    std::copy_n(m_neighbours.data() + std::size_t(m) * m_k, m_k, neighbours);
    std::copy_n(m_distances.data() + std::size_t(m) * m_k, m_k, distances);
    return m_made[m].count;
}

bool RequeryAhead::madeStillHolds(int row, float minimumDistance) const {
    const int m = m_madeFor[row];
    if (m < 0)
        return false;
    const Made &made = m_made[m];
    if (made.lookedCount < 0 || !(made.minimumDistance == minimumDistance))
        return false;
    const int *looked = m_looked[made.thread].data() + made.lookedBegin;
    for (int i = 0; i < made.lookedCount; ++i) {
        if (!m_index.isActive(looked[i]))
            return false;
    }
    return true;
}

void RequeryAhead::makeAhead(int row, float minimumDistance) {
    const int threads = static_cast<int>(m_queries.size());
    for (const Made &made : m_made)
        m_madeFor[made.row] = -1;
    m_made.clear();
    if (m_usedSinceBatch * 2 >= m_batch)
        m_batch = std::min(m_batch * 2, threads * kMostBatchPerThread);
    else if (m_usedSinceBatch * 8 < m_batch)
        m_batch = std::max(m_batch / 2, threads);
    m_usedSinceBatch = 0;

    m_made.push_back({row, minimumDistance, 0, 0, 0, -1});
    m_madeFor[row] = 0;
    // The rows whose batches end next, each at its longest arc; entries left behind by a newer
    // batch, a row that left or a distance already passed are dropped on the way.
    while (static_cast<int>(m_made.size()) < m_batch && !m_due.empty()) {
        std::pop_heap(m_due.begin(), m_due.end(), std::greater<>());
        const auto [longest, r] = m_due.back();
        m_due.pop_back();
        if (r == row || !(m_expected[r] == longest) || longest < minimumDistance
            || !m_index.isActive(r))
            continue;
        m_madeFor[r] = static_cast<int>(m_made.size());
        m_made.push_back({r, longest, 0, 0, 0, -1});
    }

    const int count = static_cast<int>(m_made.size());
    m_neighbours.resize(std::size_t(count) * m_k);
    m_distances.resize(std::size_t(count) * m_k);
    std::fill(m_lookedFill.begin(), m_lookedFill.end(), 0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int i = 0; i < count; ++i) {
        const int t = omp_get_thread_num();
        Made &made = m_made[i];
        neighbours::NeighbourQuery &query = *m_queries[t];
        made.count = neighbours::findNeighbours(
            query, made.row, m_k, m_neighbours.data() + std::size_t(i) * m_k,
            m_distances.data() + std::size_t(i) * m_k, made.minimumDistance, true);
        const std::size_t begin = m_lookedFill[t];
        const int room = static_cast<int>(kLookedPerThread - begin);
        const int looked = query.lastQueryRows(m_looked[t].data() + begin, room);
        made.thread = t;
        made.lookedBegin = begin;
        made.lookedCount = looked >= 0 && looked <= room ? looked : -1;
        if (made.lookedCount > 0)
            m_lookedFill[t] += static_cast<std::size_t>(looked);
    }
}

} // namespace reduction
