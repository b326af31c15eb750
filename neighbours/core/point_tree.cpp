// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/point_tree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace neighbours {

namespace {

// Nodes with more points than this hand their children to other threads.
constexpr int kParallelPoints = 1 << 15;

} // namespace

PointTree::PointTree(const float *const *points, int dims, const int *candidates, int count,
                     int width, int leafBlocks, const double *cosines, int threadCount)
    : m_points(points), m_dims(dims), m_count(std::max(count, 0)), m_width(width),
      m_leafBlocks(leafBlocks), m_cosinesByRow(cosines),
      m_order(candidates, candidates + std::max(count, 0)) {
    if (m_leafBlocks > 0 && m_count > 0) {
        // A binary tree whose leaves hold at least one block each has fewer than twice as many
        // nodes as there are blocks.
        const std::size_t blocks = (std::size_t(m_count) + m_width - 1) / m_width;
        m_nodes.resize(2 * blocks);
        m_boxes.resize(2 * blocks * 2 * std::size_t(m_dims));
        std::atomic<int> used{1};
#pragma omp parallel num_threads(std::max(threadCount, 1))
#pragma omp single
        {
            // The nodes are numbered as the threads reach them: any numbering makes the same tree.
            struct Builder {
                PointTree &tree;
                std::atomic<int> &used;
                void operator()(int node, int begin, int end) const {
                    const int dims = tree.m_dims;
                    float *lo = tree.m_boxes.data() + std::size_t(node) * 2 * dims;
                    float *hi = lo + dims;
                    std::fill(lo, lo + dims, std::numeric_limits<float>::infinity());
                    std::fill(hi, hi + dims, -std::numeric_limits<float>::infinity());
                    for (int i = begin; i < end; ++i) {
                        const float *p = tree.m_points[tree.m_order[std::size_t(i)]];
                        for (int j = 0; j < dims; ++j) {
                            lo[j] = std::min(lo[j], p[j]);
                            hi[j] = std::max(hi[j], p[j]);
                        }
                    }
                    TreeNode &at = tree.m_nodes[std::size_t(node)];
                    const int w = tree.m_width;
                    at.firstBlock = begin / w;
                    at.endBlock = (end + w - 1) / w;
                    at.left = at.right = -1;
                    if (end - begin <= tree.m_leafBlocks * w)
                        return;
                    int widest = 0;
                    for (int j = 1; j < dims; ++j)
                        if (hi[j] - lo[j] > hi[widest] - lo[widest])
                            widest = j;
                    // Halves of whole blocks: every leaf starts a block.
                    const int mid = begin + ((end - begin) / 2 + w - 1) / w * w;
                    int *order = tree.m_order.data();
                    const float *const *points = tree.m_points;
                    std::nth_element(order + begin, order + mid, order + end, [&](int a, int b) {
                        const float pa = points[a][widest], pb = points[b][widest];
                        return pa < pb || (pa == pb && a < b);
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
            Builder{*this, used}(0, 0, m_count);
        }
        m_nodes.resize(std::size_t(used.load()));
        m_boxes.resize(m_nodes.size() * 2 * std::size_t(m_dims));
    }
    makeBlocks(threadCount);
}

void PointTree::makeBlocks(int threadCount) {
    const int w = m_width;
    const int blocks = (m_count + w - 1) / w;
    m_values.resize(std::size_t(blocks) * std::size_t(std::max(m_dims, 1)) * std::size_t(w));
    m_rows.resize(std::size_t(blocks) * std::size_t(w));
    if (m_cosinesByRow)
        m_cosines.resize(m_rows.size());
#pragma omp parallel for num_threads(std::max(threadCount, 1)) schedule(static)
    for (int b = 0; b < blocks; ++b) {
        float *block = m_values.data() + std::size_t(b) * m_dims * w;
        for (int l = 0; l < w; ++l) {
            const int p = b * w + l;
            const int x = p < m_count ? m_order[std::size_t(p)] : -1;
            m_rows[std::size_t(p)] = x;
            if (m_cosinesByRow)
                m_cosines[std::size_t(p)] = x >= 0 ? m_cosinesByRow[x] : 0;
            for (int j = 0; j < m_dims; ++j)
                block[j * w + l]
                    = x >= 0 ? m_points[x][j] : std::numeric_limits<float>::quiet_NaN();
        }
    }
}

double PointTree::bytes(double count, int dims, int width) {
    const double blocks = std::ceil(count / width) + 1;
    const double points
        = blocks * width * (4.0 * std::max(dims, 1) + 4 + 8); // values, rows, cosines
    const double tree = 2 * blocks * (sizeof(TreeNode) + 8.0 * dims);
    return points + tree + 4 * count; // and the order while it is built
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
