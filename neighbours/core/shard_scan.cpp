// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/shard_scan.h"

#include <algorithm>
#include <limits>

namespace neighbours {

namespace {

// The shard's places are exact to double rounding, the distances to single precision: a gap
// this much wider than the bound still counts, so that rounding never hides a nearer row.
constexpr double kGapSlack = 1e-5;

} // namespace

ShardScan::ShardScan(const Distance &distance, int variableCount, const float *const *rows,
                     const double *places, const int *ids, const unsigned char *candidate,
                     int count, double largestLongitude)
    : m_distance(distance), m_variableCount(variableCount), m_rows(rows), m_places(places),
      m_ids(ids), m_candidate(candidate), m_count(count), m_largestLongitude(largestLongitude) {}

// Turns the k-th distance so far into the largest gap along the axis at which a row could still
// enter; improve() and mayImprove() both measure against it.
double ShardScan::widestGap(const float *query, const Best &best, double stopScale) const {
    // With fewer than k entries no gap rules a row out, and the k-th slot is not yet filled, so it
    // must not be read.
    if (*best.found < best.k)
        return std::numeric_limits<double>::infinity();
    const detail::EarthChord earth = m_distance.kind() == DistanceKind::EarthKm
                                         ? detail::EarthChord(query, m_largestLongitude)
                                         : detail::EarthChord();
    const double gap = m_distance.gapBound(m_variableCount, earth, stopScale)
                           .widestGap(best.distances[best.k - 1]);
    // A gap of 2 becomes 2.00002; the tiny addend keeps the bound above zero when the gap itself
    // is 0.
    return gap * (1 + kGapSlack) + std::numeric_limits<double>::min();
}

bool ShardScan::mayImprove(const float *query, double place, const Best &best,
                           double stopScale) const {
    if (m_count == 0)
        return false;
    // The gap to the nearer end of the shard, 0 inside its range: with places from 2 to 5, a query
    // at 7 gives 2 and one at 3 gives 0, even if no row lies near 3.
    const double gap = place < m_places[0]             ? m_places[0] - place
                       : place > m_places[m_count - 1] ? place - m_places[m_count - 1]
                                                       : 0.0;
    return !(gap > widestGap(query, best, stopScale));
}

long long ShardScan::improve(const float *query, double place, const Best &best,
                             double minimumDistance, double stopScale, int candidateLimit) const {
    long long evaluations = 0;
    double bound = widestGap(query, best, stopScale);
    // Two fronts from the query's place, the nearer gap first (ties go down).
    int low = int(std::lower_bound(m_places, m_places + m_count, place) - m_places) - 1;
    // low is the last row placed strictly before the query and high the first at or after it, so
    // the fronts never share a row.
    int high = low + 1;
    while (low >= 0 || high < m_count) {
        const double gapLow
            = low >= 0 ? place - m_places[low] : std::numeric_limits<double>::infinity();
        const double gapHigh
            = high < m_count ? m_places[high] - place : std::numeric_limits<double>::infinity();
        const bool down = gapLow <= gapHigh;
        // Places ascend, so gaps only grow outward: once the nearer front is past the bound, all
        // rows left on both sides are too.
        if ((down ? gapLow : gapHigh) > bound)
            break;
        const int x = down ? low-- : high++;
        if (m_candidate && !m_candidate[x])
            continue;
        const double d = m_distance(m_variableCount, m_rows[x], query);
        if (d <= minimumDistance)
            continue;
        ++evaluations;
        int &found = *best.found;
        if (found < best.k || d < best.distances[best.k - 1]) {
            // After the rows already at the same distance.
            int at
                = int(std::upper_bound(best.distances, best.distances + found, d) - best.distances);
            // The slot that gets overwritten: a new one while the list fills, else the farthest
            // entry. With k = 3 and distances 1, 2, 4, a row at 2 goes to index 2 and replaces the
            // 4.
            const int last = std::min(found, best.k - 1);
            for (int i = last; i > at; --i) {
                best.distances[i] = best.distances[i - 1];
                best.ids[i] = best.ids[i - 1];
            }
            best.distances[at] = d;
            best.ids[at] = m_ids[x];
            found = std::min(found + 1, best.k);
            // The k-th distance may have shrunk, which narrows the bound and ends the walk sooner.
            bound = widestGap(query, best, stopScale);
        }
        if (evaluations >= candidateLimit)
            break;
    }
    return evaluations;
}

} // namespace neighbours
