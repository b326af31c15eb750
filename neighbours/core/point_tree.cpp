// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/point_tree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <type_traits>

namespace neighbours {

namespace {

// Nodes with more points than this hand their children to other threads.
constexpr int kParallelPoints = 1 << 15;

// A candidate as the build moves it: its coordinates beside its row number, so that splits and
// boxes read consecutive memory (D floats), or for other counts its row alone, whose point the
// build reads through the pointers.
template <int D> struct PackedPoint {
    float x[D];
    int row;
    float at(const float *const *, int j) const { return x[j]; }
};
struct PointByRow {
    int row;
    float at(const float *const *points, int j) const { return points[row][j]; }
};

// Splits the nodes of a tree over records into tree's nodes and boxes: each node at the median
// of the coordinate its box is widest in, at a whole number of blocks, until it holds at most
// leafBlocks blocks.
template <class Record> struct TreeBuilder {
    PointTree &tree;
    Record *records;
    const float *const *points;
    int dims;
    int width;
    int leafBlocks;
    TreeNode *nodes;
    float *boxes;
    std::atomic<int> &used;

    void operator()(int node, int begin, int end) const {
        float *lo = boxes + std::size_t(node) * 2 * dims;
        float *hi = lo + dims;
        std::fill(lo, lo + dims, std::numeric_limits<float>::infinity());
        std::fill(hi, hi + dims, -std::numeric_limits<float>::infinity());
        for (int i = begin; i < end; ++i) {
            for (int j = 0; j < dims; ++j) {
                const float v = records[i].at(points, j);
                lo[j] = std::min(lo[j], v);
                hi[j] = std::max(hi[j], v);
            }
        }
        TreeNode &at = nodes[node];
        at.firstBlock = begin / width;
        at.endBlock = (end + width - 1) / width;
        at.left = at.right = -1;
        if (end - begin <= leafBlocks * width) {
            tree.fillBlocks(
                node, begin, end, [&](int i) { return records[i].row; },
                [&](int i, int j) { return records[i].at(points, j); });
            return;
        }
        int widest = 0;
        for (int j = 1; j < dims; ++j)
            if (hi[j] - lo[j] > hi[widest] - lo[widest])
                widest = j;
        // Halves of whole blocks: every leaf starts a block.
        const int mid = begin + ((end - begin) / 2 + width - 1) / width * width;
        std::nth_element(records + begin, records + mid, records + end,
                         [&](const Record &a, const Record &b) {
                             const float pa = a.at(points, widest), pb = b.at(points, widest);
                             return pa < pb || (pa == pb && a.row < b.row);
                         });
        at.left = used.fetch_add(2);
        at.right = at.left + 1;
        const int left = at.left, right = at.right;
        if (end - begin > kParallelPoints) {
#pragma omp task default(shared)
            (*this)(left, begin, mid);
#pragma omp task default(shared)
            (*this)(right, mid, end);
#pragma omp taskwait
        } else {
            (*this)(left, begin, mid);
            (*this)(right, mid, end);
        }
    }
};

} // namespace

template <class Record> void PointTree::buildTree(const int *candidates, int threadCount) {
    CheckedVector<Record> records(static_cast<std::size_t>(m_count));
    std::atomic<int> used{1};
    // One team for the whole build: on a busy machine every team's start and end waits for its
    // slowest thread.
#pragma omp parallel num_threads(std::max(threadCount, 1))
    {
#pragma omp for schedule(static)
        for (int i = 0; i < m_count; ++i) {
            Record &record = records[std::size_t(i)];
            record.row = candidates[i];
            if constexpr (!std::is_same_v<Record, PointByRow>)
                std::copy_n(m_points[record.row], m_dims, record.x);
        }
#pragma omp single
        {
            // Nodes are numbered as the threads reach them: any numbering makes the same tree.
            TreeBuilder<Record>{*this,        records.data(), m_points,       m_dims, m_width,
                                m_leafBlocks, m_nodes.data(), m_boxes.data(), used}(0, 0, m_count);
        }
    }
    m_nodes.resize(std::size_t(used.load()));
    m_boxes.resize(m_nodes.size() * 2 * std::size_t(m_dims));
}

template <class RowOf, class CoordinateOf>
void PointTree::fillBlocks(int node, int begin, int end, RowOf rowOf, CoordinateOf coordinateOf) {
    const int w = m_width;
    for (int b = begin / w; b < (end + w - 1) / w; ++b) {
        m_leafOfBlock[std::size_t(b)] = node;
        float *block = m_values.data() + std::size_t(b) * m_dims * w;
        for (int l = 0; l < w; ++l) {
            const int p = b * w + l;
            const bool held = p < end;
            const int x = held ? rowOf(p) : -1;
            m_rows[std::size_t(p)] = x;
            if (m_cosinesByRow)
                m_cosines[std::size_t(p)] = held ? m_cosinesByRow[x] : 0;
            for (int j = 0; j < m_dims; ++j)
                block[j * w + l]
                    = held ? coordinateOf(p, j) : std::numeric_limits<float>::quiet_NaN();
        }
    }
}

PointTree::PointTree(const float *const *points, int dims, const int *candidates, int count,
                     int width, int leafBlocks, const double *cosines, int threadCount)
    : m_points(points), m_dims(dims), m_count(std::max(count, 0)), m_width(width),
      m_leafBlocks(leafBlocks), m_cosinesByRow(cosines) {
    const std::size_t blocks = (std::size_t(m_count) + m_width - 1) / m_width;
    m_values.resize(blocks * std::size_t(std::max(m_dims, 1)) * std::size_t(m_width));
    m_rows.resize(blocks * std::size_t(m_width));
    m_leafOfBlock.resize(blocks);
    if (m_cosinesByRow)
        m_cosines.resize(m_rows.size());
    if (m_leafBlocks <= 0 || m_count == 0) {
        // One flat set of blocks, in the candidates' order.
#pragma omp parallel for num_threads(std::max(threadCount, 1)) schedule(static)
        for (int b = 0; b < int(blocks); ++b)
            fillBlocks(
                0, b * m_width, std::min(m_count, (b + 1) * m_width),
                [&](int p) { return candidates[p]; },
                [&](int p, int j) { return m_points[candidates[p]][j]; });
        return;
    }
    // A binary tree whose leaves hold at least one block each has fewer than twice as many nodes
    // as there are blocks.
    m_nodes.resize(2 * blocks);
    m_boxes.resize(2 * blocks * 2 * std::size_t(m_dims));
    switch (m_dims) {
    case 1:
        buildTree<PackedPoint<1>>(candidates, threadCount);
        break;
    case 2:
        buildTree<PackedPoint<2>>(candidates, threadCount);
        break;
    case 3:
        buildTree<PackedPoint<3>>(candidates, threadCount);
        break;
    case 4:
        buildTree<PackedPoint<4>>(candidates, threadCount);
        break;
    case 8:
        buildTree<PackedPoint<8>>(candidates, threadCount);
        break;
    case 16:
        buildTree<PackedPoint<16>>(candidates, threadCount);
        break;
    default:
        buildTree<PointByRow>(candidates, threadCount);
        break;
    }
}

double PointTree::bytes(double count, int dims, int width) {
    const double blocks = std::ceil(count / width) + 1;
    const double points
        = blocks * width * (4.0 * std::max(dims, 1) + 4 + 8); // values, rows, cosines
    const double tree = 2 * blocks * (sizeof(TreeNode) + 8.0 * dims);
    return points + tree + 20 * count; // and the records while it is built
}

PointBlocks PointTree::blocks() const {
    PointBlocks blocks;
    blocks.width = m_width;
    blocks.dims = m_dims;
    blocks.blockCount = int(m_rows.size()) / m_width;
    blocks.values = m_values.data();
    blocks.rows = m_rows.data();
    blocks.cosines = m_cosines.empty() ? nullptr : m_cosines.data();
    return blocks;
}

} // namespace neighbours
