// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/split_trees.h"

#include "neighbours/core/seeded_draw.h"

#include <omp.h>

#include <algorithm>
#include <utility>

namespace neighbours {

SplitTrees::SplitTrees(const float *const *points, int count, int nVariables, int treeCount,
                       int leafSize, std::uint64_t seed, int threadCount)
    : m_points(points), m_count(count), m_nVariables(nVariables),
      m_treeCount(std::max(treeCount, 1)), m_leafSize(std::max(leafSize, 2)),
      m_trees(std::size_t(m_treeCount)) {
    // A tree a thread, each from its own seed: no tree depends on who built it.
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::max(threadCount, 1))
    for (int t = 0; t < m_treeCount; ++t)
        build(m_trees[std::size_t(t)], detail::seededDraw(seed, std::uint64_t(t), 0));
}

double SplitTrees::side(const Node &node, const float *row) const {
    // The hyperplane of points as far from A as from B: (A - B)·x = (|A|² - |B|²) / 2.
    const float *a = m_points[node.pivotA];
    const float *b = m_points[node.pivotB];
    double along = 0;
    double offset = 0;
    for (int v = 0; v < m_nVariables; ++v) {
        offset += (double(a[v]) * a[v] - double(b[v]) * b[v]) * 0.5;
        along += (double(a[v]) - b[v]) * row[v];
    }
    return along - offset;
}

void SplitTrees::build(Tree &tree, std::uint64_t seed) const {
    const std::size_t n = std::size_t(std::max(m_count, 0));
    tree.members = KernelArray<int>(n);
    tree.leafOfPoint = KernelArray<int>(n);
    for (int p = 0; p < m_count; ++p)
        tree.members[std::size_t(p)] = p;
    tree.nodes.push(Node{-1, -1, -1, 0, m_count});
    KernelArray<double> normal(std::size_t(std::max(m_nVariables, 1)));
    // Nodes are split in the order they were made: the tree is the same however it is walked.
    for (std::size_t at = 0; at < tree.nodes.size(); ++at) {
        Node node = tree.nodes[at];
        const int size = node.end - node.begin;
        if (size <= m_leafSize) {
            for (int i = node.begin; i < node.end; ++i)
                tree.leafOfPoint[std::size_t(tree.members[std::size_t(i)])] = int(at);
            continue;
        }
        int *members = tree.members.data();
        const std::uint64_t draw = detail::seededDraw(seed, at, 1);
        const int first = int(draw % std::uint64_t(size));
        const int second = (first + 1 + int((draw >> 32) % std::uint64_t(size - 1))) % size;
        node.pivotA = members[node.begin + first];
        node.pivotB = members[node.begin + second];
        // The hyperplane once for the node, as side() forms it.
        const float *a = m_points[node.pivotA];
        const float *b = m_points[node.pivotB];
        double offset = 0;
        for (int v = 0; v < m_nVariables; ++v) {
            normal[std::size_t(v)] = double(a[v]) - b[v];
            offset += (double(a[v]) * a[v] - double(b[v]) * b[v]) * 0.5;
        }
        auto nearA = [&](const float *row) {
            double along = 0;
            for (int v = 0; v < m_nVariables; ++v)
                along += normal[std::size_t(v)] * row[v];
            return along - offset > 0;
        };
        // Points nearer A to the front: each point's side is weighed once.
        int low = node.begin;
        int high = node.end - 1;
        while (low <= high) {
            if (nearA(m_points[members[low]]))
                ++low;
            else
                std::swap(members[low], members[high--]);
        }
        int split = low;
        if (split == node.begin || split == node.end) {
            node.pivotA = -1; // the hyperplane tells none of them apart
            split = node.begin + size / 2;
        }
        node.child = int(tree.nodes.size());
        tree.nodes[at] = node;
        tree.nodes.push(Node{-1, -1, -1, node.begin, split});
        tree.nodes.push(Node{-1, -1, -1, split, node.end});
    }
}

SplitTrees::Leaf SplitTrees::leafOf(int tree, int point) const {
    const Tree &t = m_trees[std::size_t(tree)];
    return leaf(t, t.nodes[std::size_t(t.leafOfPoint[std::size_t(point)])]);
}

SplitTrees::Leaf SplitTrees::leafFor(int tree, const float *row) const {
    const Tree &t = m_trees[std::size_t(tree)];
    const Node *node = &t.nodes[0];
    while (node->child >= 0) {
        const bool nearA = node->pivotA < 0 || side(*node, row) > 0;
        node = &t.nodes[std::size_t(node->child + (nearA ? 0 : 1))];
    }
    return leaf(t, *node);
}

} // namespace neighbours
