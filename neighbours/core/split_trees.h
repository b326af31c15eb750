// SPDX-License-Identifier: LicenseRef-Koralith
// Trees of random splits over a set of points: leaves of points near one another, and a way down
// to the leaf where any row would fall.
#pragma once

#include "neighbours/core/kernel_array.h"

#include <cstdint>
#include <vector>

namespace neighbours {

/// treeCount trees over points[0..count) of nVariables floats. An inner node splits its points by
/// the side of the hyperplane halfway between two of them (its pivots, drawn from the seed), until
/// at most leafSize points are left; points that the hyperplane cannot tell apart (all on one
/// side: equal rows) are halved by position. The leaves hold points that lie near one another,
/// which start the neighbour graph; a row that is not a point goes down the same hyperplanes to
/// the leaf it would fall in. Tree t is a function of the seed, t and the points alone, built
/// by one thread: the trees are the same for every thread count. Memory: 8 × count bytes a tree,
/// and 20 bytes a node (about 4 × count / leafSize nodes). The points must outlive the trees.
class SplitTrees {
public:
    SplitTrees(const float *const *points, int count, int nVariables, int treeCount, int leafSize,
               std::uint64_t seed, int threadCount);

    int treeCount() const { return m_treeCount; }

    /// The points of one leaf, [begin, end).
    struct Leaf {
        const int *begin;
        const int *end;
    };
    /// The leaf of tree that holds point.
    Leaf leafOf(int tree, int point) const;
    /// The leaf of tree that row (nVariables floats) falls in.
    Leaf leafFor(int tree, const float *row) const;

private:
    // An inner node has children child and child + 1 (near pivot A, near pivot B); a leaf has
    // child -1. A halved node has pivotA -1, and leads every row to its first child.
    struct Node {
        int pivotA;
        int pivotB;
        int child;
        int begin; // its points: members[begin, end)
        int end;
    };
    struct Tree {
        KernelArray<int> members; // the points, leaf by leaf
        KernelArray<int> leafOfPoint;
        GrowingArray<Node> nodes;
    };

    void build(Tree &tree, std::uint64_t seed) const;
    // Which side of node's hyperplane row lies on: above 0 nearer pivot A.
    double side(const Node &node, const float *row) const;
    Leaf leaf(const Tree &tree, const Node &node) const {
        return {tree.members.data() + node.begin, tree.members.data() + node.end};
    }

    const float *const *m_points;
    int m_count;
    int m_nVariables;
    int m_treeCount;
    int m_leafSize;
    std::vector<Tree> m_trees;
};

} // namespace neighbours
