// SPDX-License-Identifier: LicenseRef-Koralith
// The rows of one shard in the order of the shard axis, searched for rows of other shards.
#pragma once

#include "neighbours/core/distance.h"

namespace neighbours {

/// One shard of a table that several ranks share, cut along one projection axis (a line through
/// two points, Euclidean on the rows, or on their unit vectors with the Earth distance): its rows
/// sorted by their place on the axis. A query row of another shard is searched here outward from
/// its own place on the axis, nearest gap first, until the gap alone shows every further row
/// farther than its k-th distance so far (the gap bound of the distance, times the stop scale), as
/// the index's query with one axis does. The rows, places, numbers and flags are the caller's,
/// unchanged while the scan lives; any number of threads may search at once.
class ShardScan {
public:
    /// count rows of variableCount floats (each padded and aligned as the stored rows), sorted by
    /// place (ascending); ids: their numbers in the table; candidate: whether each may be a
    /// neighbour (null: every row). largestLongitude: the Earth distance's largest |longitude|
    /// over the table (EarthChord), 0 for the others.
    ShardScan(const Distance &distance, int variableCount, const float *const *rows,
              const double *places, const int *ids, const unsigned char *candidate, int count,
              double largestLongitude);

    /// A query's best neighbours so far, nearest first: found entries of k, distances as the
    /// distance's value (squared for "L2").
    struct Best {
        int k;
        int *found;
        double *distances;
        int *ids;
    };
    /// Improves best with this shard's rows for the query row at place: a row enters when its
    /// distance is above minimumDistance and below the k-th so far, after rows at the same
    /// distance. At most candidateLimit distances are computed. Returns how many were.
    long long improve(const float *query, double place, const Best &best, double minimumDistance,
                      double stopScale, int candidateLimit) const;

    /// Whether a row of the shard may lie within the k-th distance of best of a query at place.
    bool mayImprove(const float *query, double place, const Best &best, double stopScale) const;

private:
    double widestGap(const float *query, const Best &best, double stopScale) const;

    Distance m_distance;
    int m_variableCount;
    const float *const *m_rows;
    const double *m_places;
    const int *m_ids;
    const unsigned char *m_candidate;
    int m_count;
    double m_largestLongitude;
};

} // namespace neighbours
