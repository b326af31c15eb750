// SPDX-License-Identifier: LicenseRef-Koralith
// The draw of a row with a probability proportional to its distance, block by block.
#pragma once

#include "neighbours/core/thread_share.h"

#include <vector>

class Collectives;

namespace reduction {

/// The row a draw u in [0, 1) picks: the first row at which the running sum of distances exceeds
/// u × potential, or, when rounding keeps the sum short, the last row at a distance other than 0.
/// -1 when every distance is 0.
int pickRowByDistance(const double *distances, int n, double potential, double u);

/// pickRowByDistance without its walk over every row. The threads of a pass leave the sum of each
/// block of their static share of the rows; a draw then walks the blocks, and the rows of one
/// block, and returns the row pickRowByDistance returns. The walk over all rows is one long chain
/// of dependent subtractions run by one thread while the others wait, so it would limit how much a
/// team gains; the blocks cut it to a few thousand steps.
///
/// The sums are rounded in another order than the walk over the rows, so the draw only answers
/// where both roundings must agree: the running sum crosses u × potential by more than the
/// largest error either can have. Otherwise (in effect never, on real distances) it takes the
/// walk over all rows. Distances are at least 0, as every distance is.
class DistanceDraw {
public:
    static constexpr int kBlockRows = 4096;

    explicit DistanceDraw(int rowCount, int blockRows = kBlockRows);

    /// Lays the blocks out for a team of `team` threads; before the first pass.
    void shareAmong(int team);
    /// The same for threads whose shares of the rows are given, in thread order.
    void shareAmong(const std::vector<neighbours::ThreadShare<int>> &shares);

    /// Runs sumOf(begin, end) over the blocks of rows [begin, end) of thread `thread`'s static
    /// share in turn, the block size given to the draw each but the share's last, and keeps what it
    /// returns: the sum of the block's distances, in row order.
    template <class Sum> void sumBlocks(int thread, Sum sumOf) {
        for (int slot = m_firstBlock[thread]; slot < m_firstBlock[thread + 1]; ++slot)
            m_sums[slot] = sumOf(m_blockBegin[slot], blockEnd(slot));
    }

    /// The row pickRowByDistance(distances, rowCount, potential, u) picks, once every thread has
    /// left the sums of these distances.
    int pick(const double *distances, double potential, double u) const;
    /// The same when several ranks share the table, each holding the distances of its rows
    /// (from the table's row firstRow on, of totalRows in all) and the sums of its blocks: the
    /// table's row pickRowByDistance picks over every rank's distances, on every rank.
    int pick(Collectives &ranks, const double *distances, double potential, double u, int firstRow,
             int totalRows) const;

private:
    double roundingMargin(double target) const;
    static double roundingMargin(double target, const std::vector<double> &sums, double rows,
                                 int blockRows);
    /// The walk of pickRowByDistance over every rank's rows, rank after rank.
    int walkAcrossRanks(Collectives &ranks, const double *distances, double target,
                        int firstRow) const;
    // Blocks tile the rows, share after share.
    int blockEnd(std::size_t slot) const {
        return slot + 1 < m_blockBegin.size() ? m_blockBegin[slot + 1] : m_rowCount;
    }

    int m_rowCount;
    int m_blockRows;
    std::vector<int> m_firstBlock; ///< per thread, its first slot; then the slot count
    std::vector<int> m_blockBegin; ///< per slot, its first row
    std::vector<double> m_sums;
};

} // namespace reduction
