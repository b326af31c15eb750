// SPDX-License-Identifier: LicenseRef-Koralith
// One thread's search of the neighbour graph for the nearest points of one row after another.
#pragma once

#include "neighbours/core/knn_graph.h"
#include "neighbours/core/reverse_links.h"
#include "neighbours/core/search_pool.h"
#include "neighbours/core/split_trees.h"
#include "neighbours/core/visit_marks.h"

namespace neighbours {

/// What a search reads: the points (nVariables floats each), their graph both ways, and the
/// trees that lead a row that is no point to its first points.
struct SearchGraph {
    const float *const *points;
    int nVariables;
    const KnnGraph &graph;
    const ReverseLinks &reverse;
    const SplitTrees &trees;
};

/// Greedy best-first search with a pool of poolSize points: it starts from the row's own graph
/// neighbours (their distances known) or, for a row that is no point, from the points of the
/// leaves it falls in, and goes on from the nearest point of the pool it has not gone on from,
/// weighing that point's neighbours both ways, until it has gone on from every point in the pool.
/// Points at minimumDistance or nearer never enter the pool. The result is a function of the
/// graph and the row alone. Dist is one of the distance types of distance_types.h.
template <class Dist> class GraphWalk {
public:
    GraphWalk(const SearchGraph &graph, Dist distance, int poolSize, double minimumDistance)
        : m_graph(graph), m_distance(distance), m_minimumDistance(minimumDistance),
          m_met(graph.graph.pointCount()), m_pool(poolSize) {}

    long long evaluations() const { return m_evaluations; }

    /// The nearest points of row (point self, or -1 for a row that is no point), nearest first
    /// by (distance, point); self is never among them.
    const SearchPool &search(const float *row, int self) {
        const KnnGraph &graph = m_graph.graph;
        m_met.startSearch();
        m_pool.clear();
        if (self >= 0) {
            m_met.meet(self);
            const int *listed = graph.points(self);
            const double *distances = graph.distances(self);
            for (int s = 0; s < graph.degree() && listed[s] != KnnGraph::kNoPoint; ++s) {
                m_met.meet(listed[s]);
                m_pool.offer(listed[s], distances[s]);
            }
        } else {
            for (int t = 0; t < m_graph.trees.treeCount(); ++t) {
                const SplitTrees::Leaf leaf = m_graph.trees.leafFor(t, row);
                for (const int *q = leaf.begin; q != leaf.end; ++q)
                    weigh(row, *q);
            }
        }
        for (int at = m_pool.takeNext(); at >= 0; at = m_pool.takeNext()) {
            const int from = m_pool.point(at);
            const int *listed = graph.points(from);
            for (int s = 0; s < graph.degree() && listed[s] != KnnGraph::kNoPoint; ++s)
                weigh(row, listed[s]);
            for (const int *q = m_graph.reverse.begin(from); q != m_graph.reverse.end(from); ++q)
                weigh(row, *q);
        }
        return m_pool;
    }

private:
    void weigh(const float *row, int q) {
        if (!m_met.meet(q))
            return;
        const double d = m_distance(m_graph.nVariables, m_graph.points[q], row);
        ++m_evaluations;
        if (d > m_minimumDistance)
            m_pool.offer(q, d);
    }

    const SearchGraph &m_graph;
    Dist m_distance;
    double m_minimumDistance;
    VisitMarks m_met;
    SearchPool m_pool;
    long long m_evaluations = 0;
};

} // namespace neighbours
