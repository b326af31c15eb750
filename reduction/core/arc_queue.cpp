// SPDX-License-Identifier: LicenseRef-Koralith
#include "arc_queue.h"
#include "checked_vector.h"

#include <algorithm>
#include <cmath>

namespace reduction {

namespace {

// Ascending, with NaN after everything (the order a host sort gives), so the order is strict.
bool shorter(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

} // namespace

ArcQueue::ArcQueue(CheckedVector<Arc> arcs) : m_initial(std::move(arcs)) {
    for (Arc &arc : m_initial)
        arc.distance += 0.0f; // -0 becomes +0, so equal distances have equal bits
    std::stable_sort(m_initial.begin(), m_initial.end(),
                     [](const Arc &a, const Arc &b) { return shorter(a.distance, b.distance); });
}

bool ArcQueue::later(const Pending &a, const Pending &b) {
    if (a.distance != b.distance)
        return shorter(b.distance, a.distance);
    if (a.placeClass != b.placeClass)
        return a.placeClass > b.placeClass;
    if (a.query != b.query)
        return a.query > b.query;
    return a.order > b.order;
}

bool ArcQueue::initialHas(float distance) const {
    const auto at = std::lower_bound(m_initial.begin(), m_initial.end(), distance,
                                     [](const Arc &a, float d) { return shorter(a.distance, d); });
    return at != m_initial.end() && at->distance == distance;
}

std::uint8_t ArcQueue::initialClass(std::size_t i) const {
    const bool last
        = i + 1 == m_initial.size() || m_initial[i + 1].distance != m_initial[i].distance;
    return last ? 2 : 0;
}

Arc ArcQueue::pop() {
    ++m_handedOut;
    bool takeInitial = m_pending.empty();
    if (!takeInitial && m_next < m_initial.size()) {
        const Arc &initial = m_initial[m_next];
        const Pending &added = m_pending.front();
        if (initial.distance != added.distance)
            takeInitial = shorter(initial.distance, added.distance);
        else
            takeInitial = initialClass(m_next) < added.placeClass;
    }
    if (takeInitial)
        return m_initial[m_next++];
    std::pop_heap(m_pending.begin(), m_pending.end(), later);
    const Pending added = m_pending.back();
    m_pending.pop_back();
    if (added.placeClass == 2)
        m_openedByAdded.erase(added.distance); // its distance is done: nothing shorter comes
    return {added.distance, added.from, added.to};
}

void ArcQueue::addFound(const Arc *arcs, int count) {
    const std::uint32_t query = m_queries++;
    // From the farthest to the nearest, as the merge into one array inserts them.
    for (int i = count - 1; i >= 0; --i) {
        const float distance = arcs[i].distance + 0.0f;
        std::uint8_t placeClass = 1;
        if (!initialHas(distance) && m_openedByAdded.insert(distance).second)
            placeClass = 2; // the first arc at this distance stays the last of it
        m_pending.push_back(
            {distance, placeClass, query, static_cast<std::uint16_t>(i), arcs[i].from, arcs[i].to});
        std::push_heap(m_pending.begin(), m_pending.end(), later);
        ++m_added;
    }
}

} // namespace reduction
