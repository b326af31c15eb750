// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/arc_queue.h"
#include "neighbours/core/order_keys.h"
#include "neighbours/core/parallel_radix_sort.h"
#include "plugin/support/checked_vector.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace reduction {

namespace {

// Ascending, with NaN after everything (the order a host sort gives), so the order is strict.
bool shorter(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// A stable sort by shorter(), on threads: least significant digit first, linear in the arcs,
// where a comparison sort of millions of arcs took a good part of the arc pass.
void sortByDistance(ArcArray &arcs, int threads) {
    ArcArray spare(arcs.size());
    const Arc *sorted = neighbours::radixSortInParallel(
        arcs.data(), spare.data(), arcs.size(), 32,
        [](const Arc &arc) { return neighbours::orderedKey(arc.distance); }, threads);
    if (sorted == spare.data())
        arcs.swap(spare);
}

} // namespace

ArcQueue::ArcQueue(ArcArray arcs, int threads) : m_initial(std::move(arcs)) {
    const long long count = static_cast<long long>(m_initial.size());
#pragma omp parallel for num_threads(threads) schedule(static)
    for (long long i = 0; i < count; ++i)
        m_initial[i].distance += 0.0f; // -0 becomes +0, so equal distances have equal bits
    sortByDistance(m_initial, threads);
    m_samples.reserve(m_initial.size() / kSampleStep + 1);
    for (std::size_t i = 0; i < m_initial.size(); i += kSampleStep)
        m_samples.push_back(m_initial[i].distance);
    markInitialKeys(threads);
}

void ArcQueue::markInitialKeys(int threads) {
    std::size_t covered = m_initial.size(); // the arcs but NaN, which sort last
    while (covered > 0 && std::isnan(m_initial[covered - 1].distance))
        --covered;
    if (covered == 0)
        return;
    m_highestKey = neighbours::orderedKey(m_initial[covered - 1].distance);
    const std::uint32_t lowest = neighbours::orderedKey(m_initial[0].distance);
    const std::uint32_t budget
        = std::uint32_t(std::min<std::uint64_t>(UINT32_MAX, 8 * std::uint64_t(covered)));
    m_lowestKey = m_highestKey - lowest < budget ? lowest : m_highestKey - budget + 1;
    m_initialKeys.assign((std::size_t(m_highestKey - m_lowestKey) + 64) / 64, 0);
    // Threads may share the word at the edge of their arcs, so each sets its bit by an atomic or,
    // whose result no order changes.
    std::uint64_t *words = m_initialKeys.data();
    const long long count = static_cast<long long>(covered);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (long long i = 0; i < count; ++i) {
        const std::uint32_t key = neighbours::orderedKey(m_initial[i].distance);
        if (key < m_lowestKey)
            continue;
        const std::uint32_t bit = key - m_lowestKey;
        __atomic_fetch_or(&words[bit >> 6], std::uint64_t(1) << (bit & 63), __ATOMIC_RELAXED);
    }
}

bool ArcQueue::initialHas(float distance) const {
    const std::uint32_t key = neighbours::orderedKey(distance);
    if (key >= m_lowestKey) {
        if (key > m_highestKey)
            return false; // NaN among them: no NaN equals an initial distance
        const std::uint32_t bit = key - m_lowestKey;
        return (m_initialKeys[bit >> 6] >> (bit & 63)) & 1u;
    }
    // First among every kSampleStep-th distance, which stay in cache, then among the arcs
    // between two of them: a few cache lines instead of one a halving.
    const auto sample = std::lower_bound(m_samples.begin(), m_samples.end(), distance, shorter);
    const std::size_t block = std::size_t(sample - m_samples.begin());
    const std::size_t low = block == 0 ? 0 : (block - 1) * kSampleStep + 1;
    const std::size_t high = std::min(m_initial.size(), block * kSampleStep + 1);
    const auto at = std::lower_bound(m_initial.begin() + std::ptrdiff_t(low),
                                     m_initial.begin() + std::ptrdiff_t(high), distance,
                                     [](const Arc &a, float d) { return shorter(a.distance, d); });
    return at != m_initial.begin() + std::ptrdiff_t(high) && at->distance == distance;
}

std::uint8_t ArcQueue::initialClass(std::size_t i) const {
    const bool last
        = i + 1 == m_initial.size() || m_initial[i + 1].distance != m_initial[i].distance;
    return last ? 2 : 0;
}

Arc ArcQueue::pop() {
    ++m_handedOut;
    bool takeInitial = m_waiting.empty();
    if (!takeInitial && m_next < m_initial.size()) {
        const Arc &initial = m_initial[m_next];
        const WaitingArc &added = m_waiting.front();
        if (initial.distance != added.distance)
            takeInitial = shorter(initial.distance, added.distance);
        else
            takeInitial = initialClass(m_next) < added.placeClass;
    }
    if (takeInitial) {
        m_lastDistance = m_initial[m_next].distance;
        return m_initial[m_next++];
    }
    const WaitingArc added = m_waiting.pop();
    m_lastDistance = added.distance;
    return {added.distance, added.from, added.to};
}

void ArcQueue::addFound(const Arc *arcs, int count) {
    const std::uint32_t query = m_queries++;
    // From the farthest to the nearest, as the merge into one array inserts them.
    for (int i = count - 1; i >= 0; --i) {
        const float distance = arcs[i].distance + 0.0f;
        std::uint8_t placeClass = 1;
        if (!initialHas(distance) && m_openedByAdded.insert(distance, m_lastDistance))
            placeClass = 2; // the first arc at this distance stays the last of it
        m_waiting.push(
            {distance, placeClass, query, static_cast<std::uint16_t>(i), arcs[i].from, arcs[i].to});
        ++m_added;
    }
}

} // namespace reduction
