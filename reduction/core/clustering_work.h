// SPDX-License-Identifier: LicenseRef-Koralith
// The state one clustering retry works on, shared by the seeding and the k-means phases.
#pragma once

#include "plugin/support/checked_vector.h"
#include "reduction/core/centre_matrix.h"
#include "reduction/core/clustering.h"

#include <algorithm>

namespace reduction {

struct ClusteringWork {
    ClusteringWork(const FloatRows &inputRows, const ClusteringSettings &runSettings)
        : rows(inputRows), settings(runSettings),
          capacity(std::min(inputRows.count, runSettings.newSize)),
          distances(static_cast<std::size_t>(inputRows.count), 0.0),
          segments(static_cast<std::size_t>(inputRows.count), 0),
          centres(capacity, inputRows.variableCount),
          threadMaxima(static_cast<std::size_t>(runSettings.threadCount), 0.0),
          threadSums(static_cast<std::size_t>(runSettings.threadCount), 0.0) {}

    /// Max_My_Dist of the last parallel pass: the largest per-thread maximum.
    double largestThreadMaximum() const {
        double largest = 0.0;
        for (double m : threadMaxima)
            largest = std::max(largest, m);
        return largest;
    }
    /// The potential of the last parallel pass: the threads' sums added in thread order, so that
    /// it does not depend on which thread finished first.
    double sumOfThreadSums() const {
        double sum = 0.0;
        for (double s : threadSums)
            sum += s;
        return sum;
    }
    /// Before a pass: threads that a smaller team leaves out count 0.
    void clearThreadResults() {
        std::fill(threadMaxima.begin(), threadMaxima.end(), 0.0);
        std::fill(threadSums.begin(), threadSums.end(), 0.0);
    }

    const FloatRows rows;
    const ClusteringSettings settings;
    const int capacity; ///< K = min(n, newSize): the centres allocated

    CheckedVector<double> distances; ///< each row's distance to its centre so far
    CheckedVector<int> segments;     ///< each row's centre
    CentreMatrix centres;
    CheckedVector<double> threadMaxima; ///< largest distance each thread saw in the last pass
    CheckedVector<double> threadSums;   ///< each thread's sum of distances in the last pass

    int count = 0;          ///< centres in use in this retry
    double potential = 0.0; ///< the sum of distances
    double maxMyDist = 0.0; ///< the largest distance
};

} // namespace reduction
