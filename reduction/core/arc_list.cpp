// SPDX-License-Identifier: LicenseRef-Koralith
#include "arc_list.h"

#include <algorithm>
#include <cmath>

namespace reduction {

namespace {

// Room for one query's arcs in front of position 0; more is added should it run out.
constexpr int kInitialFront = 10;

// Ascending, with NaN after everything (the order a host sort gives), so the order is strict.
bool shorter(float a, float b)
{
    return a < b || (!std::isnan(a) && std::isnan(b));
}

} // namespace

ArcList::ArcList(std::vector<Arc> arcs) : m_front(kInitialFront), m_size(static_cast<int>(arcs.size()))
{
    std::stable_sort(arcs.begin(), arcs.end(),
                     [](const Arc &a, const Arc &b) { return shorter(a.distance, b.distance); });
    m_arcs.resize(static_cast<std::size_t>(m_front) + arcs.size());
    std::copy(arcs.begin(), arcs.end(), m_arcs.begin() + m_front);
}

void ArcList::insertBehindCurrent(int &current, int &searchEnd, const Arc &arc)
{
    // First place in (current, searchEnd) whose arc is longer than the new one.
    const auto base = m_arcs.begin() + m_front;
    const auto longer = std::upper_bound(base + current + 1, base + searchEnd, arc.distance,
                                         [](float d, const Arc &a) { return shorter(d, a.distance); });
    int place = static_cast<int>(longer - base);
    if (place - 1 > current && m_arcs[m_front + place - 1].distance == arc.distance)
        --place; // among equal arcs, just before the last of them

    // Three arrays moved over processed arcs in the original; one array of triples here.
    if (m_front + current - 1 < 0)
        growFront(1);
    Arc *at = m_arcs.data() + m_front;
    std::move(at + current, at + place, at + current - 1);
    at[place - 1] = arc;
    --current;
    searchEnd = place;
}

void ArcList::growFront(int needed)
{
    // Several queries in a row can each add more arcs than were processed in between; the front
    // then needs more room than one query's worth.
    const int extra = std::max({needed, kInitialFront, m_size / 16});
    m_arcs.insert(m_arcs.begin(), static_cast<std::size_t>(extra), Arc{0.0f, 0, 0});
    m_front += extra;
}

} // namespace reduction
