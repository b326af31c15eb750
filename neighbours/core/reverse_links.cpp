// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/reverse_links.h"

#include <omp.h>

#include <algorithm>

namespace neighbours {

namespace {

// Inverts the neighbour graph in two stages: a counting sort gathers, for each point, all the
// points that list it, then threads cut each group to its nearest `limit`. Prefix sums give every
// point its own range in the shared arrays, so the threads write without locks.
struct Link {
    double distance;
    int point;
    bool operator<(const Link &other) const {
        return distance < other.distance || (distance == other.distance && point < other.point);
    }
};

} // namespace

ReverseLinks::ReverseLinks(const KnnGraph &graph, int limit, int threadCount) {
    const int n = graph.pointCount();
    const int degree = graph.degree();
    const std::size_t points = std::size_t(std::max(n, 0));
    // Every link the other way first, point by point in order (one pass over the lists: a small
    // part of the build, not worth a parallel pass).
    KernelArray<std::size_t> starts(points + 1);
    starts.fill(0);
    // Counts go one entry late, so that the sums below turn them into starts: counts 2, 0, 3 give
    // starts 0, 2, 2, 5. A list ends at its first kNoPoint.
    for (int v = 0; v < n; ++v)
        for (int s = 0; s < degree && graph.points(v)[s] != KnnGraph::kNoPoint; ++s)
            ++starts[std::size_t(graph.points(v)[s]) + 1];
    for (std::size_t p = 0; p < points; ++p)
        starts[p + 1] += starts[p];
    KernelArray<int> all(std::max<std::size_t>(starts[points], 1));
    {
        // A moving copy of the starts, as the second stage still needs the originals.
        KernelArray<std::size_t> filled(points + 1);
        for (std::size_t p = 0; p < points; ++p)
            filled[p] = starts[p];
        for (int v = 0; v < n; ++v)
            for (int s = 0; s < degree && graph.points(v)[s] != KnnGraph::kNoPoint; ++s)
                all[filled[std::size_t(graph.points(v)[s])]++] = v;
    }

    // Then each point's nearest `limit` of them.
    const std::size_t kept = std::size_t(std::max(limit, 0));
    m_offsets = KernelArray<std::size_t>(points + 1);
    m_offsets[0] = 0;
    // With limit 3, points listed 5 and 2 times get offsets 0, 3, 5.
    for (std::size_t p = 0; p < points; ++p)
        m_offsets[p + 1] = m_offsets[p] + std::min(kept, starts[p + 1] - starts[p]);
    m_points = KernelArray<int>(std::max<std::size_t>(m_offsets[points], 1));
#pragma omp parallel num_threads(std::max(threadCount, 1))
    {
        GrowingArray<Link> linked;
#pragma omp for schedule(dynamic, 1024)
        for (int u = 0; u < n; ++u) {
            linked.clear();
            for (std::size_t i = starts[std::size_t(u)]; i < starts[std::size_t(u) + 1]; ++i) {
                const int v = all[i];
                const int *listed = graph.points(v);
                // The search finds u, because v entered this group only by listing it.
                const int slot = int(std::find(listed, listed + degree, u) - listed);
                linked.push({graph.distances(v)[slot], v});
            }
            const std::size_t take = m_offsets[std::size_t(u) + 1] - m_offsets[std::size_t(u)];
            // Nobody lists u, or the limit is 0; linked[0] must not be read when linked is empty.
            if (take == 0)
                continue;
            Link *first = &linked[0];
            // Ties in distance fall to the lower point number, so the order does not hang on how
            // partial_sort treats equals.
            std::partial_sort(first, first + take, first + linked.size());
            for (std::size_t i = 0; i < take; ++i)
                m_points[m_offsets[std::size_t(u)] + i] = first[i].point;
        }
    }
}

} // namespace neighbours
