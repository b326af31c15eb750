// SPDX-License-Identifier: LicenseRef-Koralith
// The state one clustering retry works on, shared by the seeding and the k-means phases.
#pragma once

#include "neighbours/core/thread_share.h"
#include "plugin/support/checked_vector.h"
#include "plugin/support/collectives.h"
#include "reduction/core/centre_matrix.h"
#include "reduction/core/clustering.h"

#include <algorithm>
#include <vector>

namespace reduction {

struct ClusteringWork {
    ClusteringWork(const FloatRows &inputRows, const ClusteringSettings &runSettings,
                   Collectives &runRanks = oneProcess())
        : rows(inputRows), settings(runSettings), ranks(runRanks),
          totalRows(runSettings.part.totalRows < 0 ? inputRows.count : runSettings.part.totalRows),
          totalThreads(runSettings.part.totalThreads < 0 ? runSettings.threadCount
                                                         : runSettings.part.totalThreads),
          capacity(std::min(totalRows, runSettings.newSize)),
          distances(static_cast<std::size_t>(inputRows.count), 0.0),
          segments(static_cast<std::size_t>(inputRows.count), 0),
          centres(capacity, inputRows.variableCount),
          threadMaxima(static_cast<std::size_t>(runSettings.threadCount), 0.0),
          threadSums(static_cast<std::size_t>(runSettings.threadCount), 0.0) {}

    /// Max_My_Dist of the last parallel pass: the largest per-thread maximum (of every rank).
    double largestThreadMaximum() const {
        double largest = 0.0;
        for (double m : threadMaxima)
            largest = std::max(largest, m);
        return largestOfRanks(ranks, largest);
    }
    /// The potential of the last parallel pass: the threads' sums added in thread order (every
    /// rank's threads in turn), so that it depends neither on which thread finished first nor on
    /// how many ranks share the threads.
    double sumOfThreadSums() const {
        return sumInRankOrder(ranks, threadSums.data(), threadSums.size());
    }
    /// The rows of this rank's thread `thread` of `team`, numbered from this rank's first row:
    /// its static share among every rank's threads. A team smaller than asked (in one process)
    /// shares the rows among the threads it has.
    neighbours::ThreadShare<int> share(int team, int thread) const {
        if (!ranks.distributed())
            return neighbours::staticScheduleShare(rows.count, team, thread);
        const neighbours::ThreadShare<int> global = neighbours::staticScheduleShare(
            totalRows, totalThreads, settings.part.firstThread + thread);
        return {global.begin - settings.part.firstRow, global.end - settings.part.firstRow};
    }
    /// Whether the table's row `row` is this rank's.
    bool holds(int row) const {
        return row >= settings.part.firstRow && row < settings.part.firstRow + rows.count;
    }
    /// Makes centre c the table's row `row`, which one rank holds and gives the others.
    void setCentreFromRow(int c, int row) {
        if (holds(row))
            centres.setRow(c, rows.rows[row - settings.part.firstRow]);
        if (ranks.distributed())
            ranks.broadcast(centres.row(c), sizeof(float) * std::size_t(rows.variableCount),
                            ownerOf(row));
    }
    /// The rank that holds the table's row `row`.
    int ownerOf(int row) const {
        int owner = 0;
        while (owner + 1 < int(rankFirstRows.size()) && rankFirstRows[owner + 1] <= row)
            ++owner;
        return owner;
    }
    /// Before a pass: threads that a smaller team leaves out count 0.
    void clearThreadResults() {
        std::fill(threadMaxima.begin(), threadMaxima.end(), 0.0);
        std::fill(threadSums.begin(), threadSums.end(), 0.0);
    }

    const FloatRows rows;
    const ClusteringSettings settings;
    Collectives &ranks;
    const int totalRows;    ///< n: the rows of every rank
    const int totalThreads; ///< the threads of every rank
    const int capacity;     ///< K = min(n, newSize): the centres allocated
    /// Each rank's first row, in rank order (one entry in one process).
    const std::vector<int> rankFirstRows = gatherValues(ranks, &settings.part.firstRow, 1);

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
