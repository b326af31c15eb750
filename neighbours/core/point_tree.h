// SPDX-License-Identifier: LicenseRef-Koralith
// The candidate points of an exact search in vector blocks, and the kd-tree over them.
#pragma once

#include "neighbours/core/exact_blocks.h"
#include "plugin/support/checked_vector.h"

#include <cstddef>

namespace neighbours {

/// The points of the candidate rows in blocks of `width` (PointBlocks), in the order of a kd-tree
/// when leafBlocks is above 0: each node splits its points at the median of the coordinate its
/// box is widest in, at a multiple of `width` points, until a node holds at most leafBlocks
/// blocks; every node keeps the box of its points. Without a tree, the blocks hold the candidates
/// in row order. Built by threadCount threads; the same blocks and tree for any count.
class PointTree {
public:
    /// Row x's point is the first dims floats at points[x]; candidates: count row numbers. With
    /// cosines (the Earth distance), cosines[x] is row x's latitude cosine, kept beside its point.
    PointTree(const float *const *points, int dims, const int *candidates, int count, int width,
              int leafBlocks, const double *cosines, int threadCount);

    /// Bytes of a tree over count points of dims floats at most.
    static double bytes(double count, int dims, int width);

    PointBlocks blocks() const;
    /// The nodes, root first, and their boxes; null without a tree.
    const TreeNode *nodes() const { return m_nodes.empty() ? nullptr : m_nodes.data(); }
    const float *boxes() const { return m_boxes.empty() ? nullptr : m_boxes.data(); }
    int nodeCount() const { return int(m_nodes.size()); }

    /// The leaf that holds each block (0 without a tree).
    const int *leafOfBlock() const { return m_leafOfBlock.data(); }

    /// Writes node's blocks from the points [begin, end) (whole blocks; lanes past end empty):
    /// rowOf(p) is the row of point p, coordinateOf(p, j) its coordinate j.
    template <class RowOf, class CoordinateOf>
    void fillBlocks(int node, int begin, int end, RowOf rowOf, CoordinateOf coordinateOf);

private:
    template <class Record> void buildTree(const int *candidates, int threadCount);

    const float *const *m_points;
    int m_dims;
    int m_count;
    int m_width;
    int m_leafBlocks;
    const double *m_cosinesByRow;
    CheckedVector<TreeNode> m_nodes;
    CheckedVector<float> m_boxes;
    CheckedVector<float> m_values;
    CheckedVector<int> m_rows;
    CheckedVector<double> m_cosines;
    CheckedVector<int> m_leafOfBlock;
};

} // namespace neighbours
