// SPDX-License-Identifier: LicenseRef-Koralith
// The neighbour index with rows taken out in O(M) each, by skipping them instead of moving entries.
#pragma once

#include "active_positions.h"
#include "shrinking_index.h"

#include <vector>

namespace neighbours {
class NeighbourIndex;
}

namespace reduction {

/// Reads a built neighbour index and keeps, beside it, which positions of every axis are still
/// active. Removing a row clears one bit per axis instead of moving every later entry of every
/// axis, so removing all n rows costs O(n × M) in all rather than O(n² × M). The query steps over
/// removed positions and is otherwise the kernel's scan step for step: the same runs of 500 active
/// positions, the same gaps, the same heap and candidate order, hence the same results.
///
/// The index must not be changed (nor deactivated through) while this object lives; it outlives
/// it. Single-threaded: one query state is kept inside.
class SkippingIndex : public ShrinkingIndex {
public:
    explicit SkippingIndex(const neighbours::NeighbourIndex &index);

    int activeCount() const override { return m_activeCount; }
    bool isActive(int row) const override { return m_active[row] != 0; }
    void deactivate(int row) override;
    int findHigherNeighbours(int row, int k, int *neighbours, double *distances,
                             double minimumDistance) override;

    /// Distance computations of all queries so far (for benchmarks).
    long long distanceEvaluations() const { return m_distanceEvaluations; }

private:
    friend class SkippingScan;

    const neighbours::NeighbourIndex &m_index;
    std::vector<ActivePositions> m_axes; // active positions of each axis
    std::vector<unsigned char> m_active;
    int m_activeCount;

    // Query state, as in the kernel's query object.
    std::vector<unsigned char> m_visitedFlags;
    std::vector<int> m_visited;
    std::vector<float> m_heapKeys;
    std::vector<int> m_heapValues;
    int m_heapSize = 0;
    std::vector<float> m_queryProjections;
    std::vector<int> m_cursors;
    long long m_distanceEvaluations = 0;
};

} // namespace reduction
