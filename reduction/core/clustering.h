// SPDX-License-Identifier: LicenseRef-Koralith
// Clustering of the input rows around at most newSize centres, with global retries.
#pragma once

#include "neighbours/core/distance.h"
#include "plugin/support/checked_vector.h"
#include "reduction/core/centre_matrix.h"
#include "reduction/core/float_rows.h"

class RunControl;

namespace reduction {

/// How the centres of a retry are seeded.
enum class Seeding {
    SmartCenters, ///< distance-weighted draws that stop once every row is close to a centre
    RandomRows    ///< newSize distinct rows in a random order
};

/// The rows of this rank when several ranks share the run: a contiguous part of the table, which
/// is the union of the static shares of the rank's threads among the threads of every rank, so
/// that each thread works on the rows, and adds its sums in the order, that the same thread of
/// one process with all those threads would. One process holds all rows with all its threads.
struct RankPart {
    int firstRow = 0;      ///< the table's number of this rank's first row
    int totalRows = -1;    ///< rows of every rank; below 0: these rows are the table
    int firstThread = 0;   ///< the number of this rank's thread 0 among every rank's threads
    int totalThreads = -1; ///< threads of every rank; below 0: this rank's threadCount
};

struct ClusteringSettings {
    Seeding seeding = Seeding::SmartCenters;
    bool runKMeans = true;
    int newSize = 300000;      ///< most centres; at least 1
    int nIter = 50;            ///< most k-means iterations; at least 1 when runKMeans
    int nRetry = 1;            ///< global retries; at least 1
    int smartRetry = 1;        ///< Smart Centers candidates per new centre (below 2: one)
    double maxDistance = 0.01; ///< Smart Centers ends once every row is nearer than this
    neighbours::Distance distance = neighbours::Distance::l2Squared();
    int threadCount = 1;
    RankPart part; ///< this rank's rows and threads among every rank's
};

/// The kept result: that of the retry with the lowest potential (the earliest among equals).
/// distances[r] is the distance's value from row r to centres.row(segments[r]), so for "L2" the
/// squared distance; the centres are the ones these distances were measured against.
struct Clustering {
    CheckedVector<double> distances; ///< one per row
    CheckedVector<int> segments;     ///< one per row, each below segmentCount
    CheckedVector<int> weights;      ///< rows per segment, min(n, newSize) entries
    CentreMatrix centres;            ///< min(n, newSize) rows; rows from segmentCount on are unused
    int segmentCount = 0;
    double potential = 0.0; ///< the sum of distances
};

/// Seeds (Smart Centers or random rows), runs k-means when asked, nRetry times, and keeps the best
/// retry. Draws from the process generator (seeded by the caller) and logs every phase through
/// run. Rows must not be empty (of every rank: a rank may hold none). Returns Stopped, with result
/// left empty, when run stops. When several ranks share the run (run.ranks(), settings.part),
/// every rank calls it on its part of the rows; the result is that of one process with every
/// rank's threads over the whole table, every rank holding its rows' distances and segments and
/// all the centres and weights.
Outcome clusterRows(const FloatRows &rows, const ClusteringSettings &settings, RunControl &run,
                    Clustering &result);

} // namespace reduction
