// SPDX-License-Identifier: LicenseRef-Koralith
// The customers behind every arc of the product graph, cheapest first.
#pragma once

#include "plugin/support/checked_vector.h"

#include <algorithm>
#include <cstddef>

namespace assignment {

/// One heap per ordered pair of nodes (from, to) of the product graph: the customers that could
/// move a unit from `from` to `to`, by increasing key (the lower customer index first among equal
/// keys, so the top does not depend on the order of the pushes). A customer that moves gets a new
/// version and pushes its entries again; entries of older versions are dropped when they reach
/// a top, which is cheaper than finding them.
class FlowArcHeaps {
public:
    struct Entry {
        double key;
        int customer;
        int version;
    };

    void reset(int nodes) {
        m_nodes = nodes;
        m_heaps.clear();
        m_heaps.resize(std::size_t(nodes) * std::size_t(nodes));
    }

    /// Appends without restoring the heap order: for filling many entries, then heapify().
    void append(int from, int to, const Entry &entry) { heap(from, to).push_back(entry); }
    /// Restores the heap order of every heap after appends; the heaps are independent, so they
    /// are ordered in parallel.
    void heapify(int threadCount);

    void push(int from, int to, const Entry &entry) {
        CheckedVector<Entry> &h = heap(from, to);
        h.push_back(entry);
        std::push_heap(h.begin(), h.end(), later);
    }

    /// The cheapest entry for which isCurrent(entry) holds, or null; the stale ones above it are
    /// dropped.
    template <typename IsCurrent> const Entry *top(int from, int to, IsCurrent isCurrent) {
        CheckedVector<Entry> &h = heap(from, to);
        while (!h.empty() && !isCurrent(h.front())) {
            std::pop_heap(h.begin(), h.end(), later);
            h.pop_back();
        }
        return h.empty() ? nullptr : &h.front();
    }

    std::size_t entryCount() const;

private:
    /// The heap order: the entry that is "later" sinks.
    static bool later(const Entry &a, const Entry &b) {
        return a.key > b.key || (a.key == b.key && a.customer > b.customer);
    }
    CheckedVector<Entry> &heap(int from, int to) {
        return m_heaps[std::size_t(from) * std::size_t(m_nodes) + std::size_t(to)];
    }

    int m_nodes = 0;
    CheckedVector<CheckedVector<Entry>> m_heaps;
};

} // namespace assignment
