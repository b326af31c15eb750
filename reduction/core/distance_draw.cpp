// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/distance_draw.h"

#include "neighbours/core/thread_share.h"
#include "plugin/support/collectives.h"

#include <algorithm>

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
    std::vector<neighbours::ThreadShare<int>> shares;
    for (int thread = 0; thread < team; ++thread)
        shares.push_back(neighbours::staticScheduleShare(m_rowCount, team, thread));
    shareAmong(shares);
}

void DistanceDraw::shareAmong(const std::vector<neighbours::ThreadShare<int>> &shares) {
    m_firstBlock.clear();
    m_blockBegin.clear();
    for (const neighbours::ThreadShare<int> &share : shares) {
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
    return roundingMargin(target, m_sums, m_rowCount, m_blockRows);
}

double DistanceDraw::roundingMargin(double target, const std::vector<double> &sums, double rows,
                                    int blockRows) {
    double total = 0.0;
    for (double s : sums)
        total += s;
    const double steps = 2.0 * rows + static_cast<double>(sums.size()) + blockRows;
    return 8.0 * steps * std::numeric_limits<double>::epsilon() / 2 * (std::fabs(target) + total);
}

int DistanceDraw::pick(Collectives &ranks, const double *distances, double potential, double u,
                       int firstRow, int totalRows) const {
    if (!ranks.distributed())
        return pick(distances, potential, u);
    // Every rank walks the same block sums, those of the table in order.
    const std::vector<double> sums = gatherValues(ranks, m_sums.data(), m_sums.size());
    const int ownBlocks = int(m_sums.size());
    const std::vector<int> blockCounts = gatherValues(ranks, &ownBlocks, 1);
    const double target = u * potential;
    double remaining = target;
    std::size_t block = 0;
    while (block < sums.size() && !(remaining - sums[block] < 0))
        remaining -= sums[block++];
    const double margin = roundingMargin(target, sums, totalRows, m_blockRows);
    if (block < sums.size() && margin < std::numeric_limits<double>::infinity()) {
        int owner = 0;
        std::size_t before = 0;
        while (owner + 1 < int(blockCounts.size())
               && before + std::size_t(blockCounts[std::size_t(owner)]) <= block)
            before += std::size_t(blockCounts[std::size_t(owner++)]);
        int found = -1; // -1: only the walk over every row can tell
        if (owner == ranks.rank()) {
            double ahead = remaining;
            for (int r = m_blockBegin[block - before]; r < m_rowCount; ++r) {
                const double after = ahead - distances[r];
                if (after < 0) {
                    if (after < -margin && ahead > margin)
                        found = firstRow + r;
                    break;
                }
                ahead = after;
            }
        }
        ranks.broadcast(&found, sizeof found, owner);
        if (found >= 0)
            return found;
    }
    return walkAcrossRanks(ranks, distances, target, firstRow);
}

int DistanceDraw::walkAcrossRanks(Collectives &ranks, const double *distances, double target,
                                  int firstRow) const {
    struct Walk {
        double remaining;
        long long found;
    } walk{target, -1};
    ranks.inRankOrder(&walk, sizeof walk, [&](void *value) {
        Walk &w = *static_cast<Walk *>(value);
        for (int r = 0; r < m_rowCount && w.found < 0; ++r) {
            w.remaining -= distances[r];
            if (w.remaining < 0)
                w.found = firstRow + r;
        }
    });
    if (walk.found >= 0)
        return int(walk.found);
    // Rounding kept the sum short: the last row at a distance other than 0, of every rank.
    int last = -1;
    for (int r = m_rowCount - 1; r >= 0 && last < 0; --r)
        if (distances[r] != 0)
            last = firstRow + r;
    const std::vector<int> lasts = gatherValues(ranks, &last, 1);
    return lasts.empty() ? -1 : *std::max_element(lasts.begin(), lasts.end());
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
