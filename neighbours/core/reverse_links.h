// SPDX-License-Identifier: LicenseRef-Koralith
// The other way along the neighbour graph: for every point, the points that list it.
#pragma once

#include "neighbours/core/kernel_array.h"
#include "neighbours/core/knn_graph.h"

namespace neighbours {

/// For each point of graph, the nearest `limit` of the points whose lists hold it, ascending by
/// (distance, point): a search that follows them too reaches a point from all sides, and no point
/// that many lists hold costs more than `limit` distances. The same for every thread count.
/// Memory: 4 × points × (degree + 2) bytes while it is made, 4 × points × (limit + 2) after.
class ReverseLinks {
public:
    ReverseLinks(const KnnGraph &graph, int limit, int threadCount);

    const int *begin(int p) const { return m_points.data() + m_offsets[std::size_t(p)]; }
    const int *end(int p) const { return m_points.data() + m_offsets[std::size_t(p) + 1]; }

private:
    KernelArray<std::size_t> m_offsets;
    KernelArray<int> m_points;
};

} // namespace neighbours
