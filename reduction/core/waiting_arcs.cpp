// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/waiting_arcs.h"

#include "neighbours/core/order_keys.h"

#include <algorithm>

namespace reduction {

namespace {

std::uint32_t keyOf(const WaitingArc &arc) { return neighbours::orderedKey(arc.distance); }

// Whether a is handed out before b.
bool handedOutBefore(const WaitingArc &a, const WaitingArc &b) {
    const std::uint32_t keyA = keyOf(a);
    const std::uint32_t keyB = keyOf(b);
    if (keyA != keyB)
        return keyA < keyB;
    if (a.placeClass != b.placeClass)
        return a.placeClass < b.placeClass;
    if (a.query != b.query)
        return a.query < b.query;
    return a.order < b.order;
}

} // namespace

int WaitingArcs::bucketOf(std::uint32_t key) const {
    const std::uint32_t differing = key ^ m_lastKey;
    return differing == 0 ? 0 : 32 - __builtin_clz(differing);
}

void WaitingArcs::push(const WaitingArc &arc) {
    const int bucket = bucketOf(keyOf(arc));
    CheckedVector<WaitingArc> &arcs = m_buckets[bucket];
    arcs.push_back(arc);
    m_bucketsInUse |= std::uint64_t(1) << bucket;
    ++m_count;
    // A lower bucket holds lower keys only.
    if (m_frontBucket >= 0
        && (bucket < m_frontBucket
            || (bucket == m_frontBucket && handedOutBefore(arc, arcs[m_frontIndex])))) {
        m_frontBucket = bucket;
        m_frontIndex = arcs.size() - 1;
    }
}

const WaitingArc &WaitingArcs::front() {
    if (!m_buckets[0].empty())
        return m_buckets[0].back();
    if (m_frontBucket < 0) {
        m_frontBucket = __builtin_ctzll(m_bucketsInUse);
        const CheckedVector<WaitingArc> &arcs = m_buckets[m_frontBucket];
        m_frontIndex = 0;
        for (std::size_t i = 1; i < arcs.size(); ++i) {
            if (handedOutBefore(arcs[i], arcs[m_frontIndex]))
                m_frontIndex = i;
        }
    }
    return m_buckets[m_frontBucket][m_frontIndex];
}

WaitingArc WaitingArcs::pop() {
    if (m_buckets[0].empty())
        refill();
    const WaitingArc arc = m_buckets[0].back();
    m_buckets[0].pop_back();
    if (m_buckets[0].empty())
        m_bucketsInUse &= ~std::uint64_t(1);
    --m_count;
    return arc;
}

void WaitingArcs::refill() {
    m_lastKey = keyOf(front());
    const int source = m_frontBucket;
    m_frontBucket = -1;
    CheckedVector<WaitingArc> &arcs = m_buckets[source];
    // The arcs of source share its bit and every higher one, so the new last key, one of theirs,
    // differs from each of them in a lower bit only.
    for (const WaitingArc &arc : arcs) {
        const int bucket = bucketOf(keyOf(arc));
        m_buckets[bucket].push_back(arc);
        m_bucketsInUse |= std::uint64_t(1) << bucket;
    }
    arcs.clear();
    m_bucketsInUse &= ~(std::uint64_t(1) << source);
    // The first to hand out at the back.
    std::sort(m_buckets[0].begin(), m_buckets[0].end(),
              [](const WaitingArc &a, const WaitingArc &b) { return handedOutBefore(b, a); });
}

} // namespace reduction
