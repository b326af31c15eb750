// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/distance_draw.h"

#include "neighbours/core/thread_share.h"

#include <cmath>
#include <limits>

namespace reduction {

int pickRowByDistance(const double *distances, int n, double potential, double u) {
    double remaining = u * potential;
    for (int r = 0; r < n; ++r) {
        remaining -= distances[r];
        if (remaining < 0)
            return r;
    }
    for (int r = n - 1; r >= 0; --r) {
        if (distances[r] != 0)
            return r;
    }
    return -1;
}

DistanceDraw::DistanceDraw(int rowCount, int blockRows)
    : m_rowCount(rowCount), m_blockRows(blockRows) {}

void DistanceDraw::shareAmong(int team) {
    m_firstBlock.clear();
    m_blockBegin.clear();
    for (int thread = 0; thread < team; ++thread) {
        const neighbours::ThreadShare<int> share
            = neighbours::staticScheduleShare(m_rowCount, team, thread);
        m_firstBlock.push_back(static_cast<int>(m_blockBegin.size()));
        for (int begin = share.begin; begin < share.end; begin += m_blockRows)
            m_blockBegin.push_back(begin);
    }
    m_firstBlock.push_back(static_cast<int>(m_blockBegin.size()));
    m_sums.assign(m_blockBegin.size(), 0.0);
}

// A bound on how far either walk's running value can be from the exact one. Any order of adding
// m non-negative terms errs by at most about m × 2^-53 × their sum (the terms here are u ×
// potential and the distances); the longest chain is that of the blocks plus one block's rows
// after all the rows, and the factor 8 leaves room for the first-order bound and for both walks.
double DistanceDraw::roundingMargin(double target) const {
    double total = 0.0;
    for (double s : m_sums)
        total += s;
    const double steps = 2.0 * m_rowCount + static_cast<double>(m_sums.size()) + m_blockRows;
    return 8.0 * steps * std::numeric_limits<double>::epsilon() / 2 * (std::fabs(target) + total);
}

int DistanceDraw::pick(const double *distances, double potential, double u) const {
    const double target = u * potential;
    // The block in which the running sum passes the target; NaN never passes.
    double remaining = target;
    std::size_t block = 0;
    while (block < m_sums.size() && !(remaining - m_sums[block] < 0))
        remaining -= m_sums[block++];
    const double margin = roundingMargin(target);
    if (block < m_sums.size() && margin < std::numeric_limits<double>::infinity()) {
        double before = remaining;
        for (int r = m_blockBegin[block]; r < m_rowCount; ++r) {
            const double after = before - distances[r];
            if (after < 0) {
                // The walk over all rows is above 0 before row r and below it after: it stops
                // at r too, since its running value never grows.
                if (after < -margin && before > margin)
                    return r;
                break;
            }
            before = after;
        }
    }
    return pickRowByDistance(distances, m_rowCount, potential, u);
}

} // namespace reduction
