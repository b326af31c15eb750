// SPDX-License-Identifier: LicenseRef-Koralith
// The reference for ArcQueue: one sorted array into which found arcs are merged in place.
#pragma once

#include "plugin/support/checked_vector.h"
#include "reduction/core/arc_queue.h"

#include <algorithm>
#include <cmath>

namespace reduction_test {

using reduction::Arc;
using reduction::ArcArray;

/// The arcs in ascending order of distance, addressed by position. Found arcs are merged in behind
/// the current one; to keep the array's length, the current arc and those before the new one's
/// place move one position towards the front, over arcs already processed. Each merge moves every
/// arc in between, which is what makes this the slow, literal version.
class ArcListReference {
public:
    explicit ArcListReference(ArcArray arcs) : m_front(kFront), m_size(int(arcs.size())) {
        std::stable_sort(arcs.begin(), arcs.end(), [](const Arc &a, const Arc &b) {
            return shorter(a.distance, b.distance);
        });
        m_arcs.resize(std::size_t(m_front) + arcs.size());
        std::copy(arcs.begin(), arcs.end(), m_arcs.begin() + m_front);
    }

    int size() const { return m_size; }
    const Arc &operator[](int position) const { return m_arcs[m_front + position]; }

    /// Merges one query's arcs (nearest first) behind the arc at current, from the farthest to
    /// the nearest; each is placed after every arc at a smaller distance and, among the equal
    /// ones between current and the arc placed before it, just before the last. current follows
    /// the current arc towards the front.
    void addFound(int &current, const Arc *arcs, int count) {
        int searchEnd = m_size;
        for (int i = count - 1; i >= 0; --i) {
            const Arc &arc = arcs[i];
            const auto base = m_arcs.begin() + m_front;
            const auto longer
                = std::upper_bound(base + current + 1, base + searchEnd, arc.distance,
                                   [](float d, const Arc &a) { return shorter(d, a.distance); });
            int place = int(longer - base);
            if (place - 1 > current && m_arcs[m_front + place - 1].distance == arc.distance)
                --place;
            if (m_front + current - 1 < 0) {
                const int extra = std::max(kFront, m_size / 16);
                m_arcs.insert(m_arcs.begin(), std::size_t(extra), Arc{0.0f, 0, 0});
                m_front += extra;
            }
            Arc *at = m_arcs.data() + m_front;
            std::move(at + current, at + place, at + current - 1);
            at[place - 1] = arc;
            --current;
            searchEnd = place;
        }
    }

private:
    static constexpr int kFront = 10;
    static bool shorter(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

    ArcArray m_arcs;
    int m_front;
    int m_size;
};

} // namespace reduction_test
