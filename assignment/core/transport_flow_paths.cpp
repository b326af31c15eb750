// SPDX-License-Identifier: LicenseRef-Koralith
// The flow's shortest paths on the graph of the products and the moves along them.
#include "assignment/core/transport_flow.h"

#include <algorithm>

namespace assignment {

bool TransportFlow::arcCost(int from, int to, double &cost, bool &viaCustomer) {
    const double *pi = m_node.potential.data();
    cost = kInfinity;
    viaCustomer = false;
    // The arcs between a product and the rest carry the capacity it keeps.
    if (from == m_rest) {
        if (m_node.through[std::size_t(to)] > 0)
            cost = std::max(0.0, pi[m_rest] - pi[to]);
    } else if (to == m_rest) {
        if (m_node.through[std::size_t(from)] < m_quantity[std::size_t(from)])
            cost = std::max(0.0, pi[from] - pi[m_rest]);
    }
    const int *version = m_version.data();
    const FlowArcHeaps::Entry *entry = m_heaps.top(
        from, to, [version](const auto &e) { return version[e.customer] == e.version; });
    if (entry) {
        // Rounding can leave a tight arc a hair below 0.
        const double reduced = std::max(0.0, entry->key + pi[from] - pi[to]);
        if (reduced < cost) {
            cost = reduced;
            viaCustomer = true;
        }
    }
    return cost < kInfinity;
}

int TransportFlow::shortestPath() {
    for (int v = 0; v < m_nodes; ++v) {
        m_distance[std::size_t(v)] = usable(v) && excess(v) > 0 ? 0.0 : kInfinity;
        m_done[std::size_t(v)] = usable(v) ? 0 : 1;
        m_predecessor[std::size_t(v)] = -1;
    }
    for (;;) {
        int u = -1;
        double nearest = kInfinity;
        for (int v = 0; v < m_nodes; ++v)
            if (!m_done[std::size_t(v)] && m_distance[std::size_t(v)] < nearest) {
                nearest = m_distance[std::size_t(v)];
                u = v;
            }
        if (u < 0)
            return -1;
        m_done[std::size_t(u)] = 1;
        if (excess(u) < 0)
            return u;
        for (int v = 0; v < m_nodes; ++v) {
            if (m_done[std::size_t(v)])
                continue;
            double cost = 0.0;
            bool viaCustomer = false;
            if (!arcCost(u, v, cost, viaCustomer))
                continue;
            if (nearest + cost < m_distance[std::size_t(v)]) {
                m_distance[std::size_t(v)] = nearest + cost;
                m_predecessor[std::size_t(v)] = u;
                m_viaCustomer[std::size_t(v)] = viaCustomer ? 1 : 0;
            }
        }
    }
}

void TransportFlow::augment(int target) {
    // Potentials: every node moves by its distance, those beyond the target by the target's; the
    // path's arcs become tight and no reduced cost turns negative. The rest stays at 0.
    const double reach = m_distance[std::size_t(target)];
    for (int v = 0; v < m_nodes; ++v)
        if (usable(v))
            m_node.potential[std::size_t(v)] += std::min(m_distance[std::size_t(v)], reach);
    const double shift = m_node.potential[std::size_t(m_rest)];
    for (int v = 0; v < m_nodes; ++v)
        m_node.potential[std::size_t(v)] -= shift;

    // Read every customer of the path before any of them moves: a move pushes new entries.
    m_moved.clear();
    const int *version = m_version.data();
    for (int v = target; m_predecessor[std::size_t(v)] >= 0; v = m_predecessor[std::size_t(v)]) {
        const int u = m_predecessor[std::size_t(v)];
        if (m_viaCustomer[std::size_t(v)]) {
            const FlowArcHeaps::Entry *entry = m_heaps.top(
                u, v, [version](const auto &e) { return version[e.customer] == e.version; });
            m_moved.insert(m_moved.end(), {entry->customer, u, v});
        } else if (u == m_rest) {
            --m_node.through[std::size_t(v)];
            --m_node.throughSum;
        } else {
            ++m_node.through[std::size_t(u)];
            ++m_node.throughSum;
        }
    }
    for (std::size_t i = 0; i < m_moved.size(); i += 3)
        move(m_moved[i], m_moved[i + 1], m_moved[i + 2]);
    for (std::size_t i = 0; i < m_moved.size(); i += 3) {
        const int c = m_moved[i];
        // A customer that moved twice on the path pushes its entries once.
        bool first = true;
        for (std::size_t k = 0; k < i; k += 3)
            first = first && m_moved[k] != c;
        if (first) {
            ++m_version[std::size_t(c)];
            pushEntries(c, false);
        }
    }
    --m_unitsToMove;
    ++m_counts.paths;
}

bool TransportFlow::widen() {
    bool widened = false;
    for (int c = 0; c < m_C; ++c) {
        if (!m_active[std::size_t(c)] || m_candidateCount[std::size_t(c)] == kEveryProduct)
            continue;
        const int *h = held(c);
        bool reached = false;
        for (int j = 0; j < m_X; ++j)
            reached = reached || m_distance[std::size_t(h[j])] < kInfinity;
        if (!reached)
            continue;
        touch(c);
        m_candidateCount[std::size_t(c)] = kEveryProduct;
        ++m_version[std::size_t(c)];
        pushEntries(c, false);
        ++m_counts.widened;
        widened = true;
    }
    return widened;
}

} // namespace assignment
