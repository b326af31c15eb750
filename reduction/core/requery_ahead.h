// SPDX-License-Identifier: LicenseRef-Koralith
// The arc pass's re-queries, made ahead on several threads for the rows about to need them.
#pragma once

#include "checked_vector.h"

#include <memory>

namespace neighbours {
class NeighbourIndex;
class NeighbourQuery;
} // namespace neighbours

namespace reduction {

/// A row re-queries once every arc of its latest batch was refused, at the batch's longest
/// distance: the query it will make is known as soon as the batch is. So when the pass needs a
/// query that was not made ahead, this makes it together with those of the rows whose batches end
/// next, in parallel, and keeps each with the rows its scan looked at. A query made ahead is used
/// only while all of those rows are still active: rows only leave the index, so it then finds
/// exactly what a query made now would, and the groups are those of the serial pass.
///
/// Needs the index's removed rows kept in place (the rows at positions stay put) and several axes
/// (the scan lists the rows it met); otherwise, or with one thread, every query is made when it is
/// asked for. The index must not change while query() runs; between calls the caller deactivates
/// rows as it likes.
class RequeryAhead {
public:
    /// k neighbours a query, higher rows only. Makes one query object per thread (5 × n bytes
    /// each); a failed allocation is the fatal stop.
    RequeryAhead(const neighbours::NeighbourIndex &index, int k, int threadCount);
    ~RequeryAhead();
    RequeryAhead(const RequeryAhead &) = delete;
    RequeryAhead &operator=(const RequeryAhead &) = delete;

    /// Row got a batch of arcs whose longest is longest: it will query at that distance if all of
    /// them are refused. A later call for the same row replaces the expectation.
    void expect(int row, float longest);
    /// Row has no arcs left to wait for.
    void forget(int row);

    /// findNeighbours(row, k, minimumDistance, higher rows only) on the index as it is now.
    int query(int row, float minimumDistance, int *neighbours, double *distances);

private:
    struct Made;
    bool madeStillHolds(int row, float minimumDistance) const;
    void makeAhead(int row, float minimumDistance);

    const neighbours::NeighbourIndex &m_index;
    const int m_k;
    const bool m_ahead; // whether queries are made ahead at all
    CheckedVector<std::unique_ptr<neighbours::NeighbourQuery>> m_queries; // one per thread
    CheckedVector<float> m_expected;            // each row's longest pending arc; NaN: none
    CheckedVector<std::pair<float, int>> m_due; // (longest, row), a min-heap, stale entries kept
    CheckedVector<int> m_madeFor;               // each row's query made ahead, index in m_made; -1
    CheckedVector<Made> m_made;
    CheckedVector<int> m_neighbours;            // k a made query
    CheckedVector<double> m_distances;          // k a made query
    CheckedVector<CheckedVector<int>> m_looked; // per thread: the rows its queries looked at
    CheckedVector<std::size_t> m_lookedFill;    // per thread: how much of m_looked is in use
    int m_batch;                                // queries made together
    int m_usedSinceBatch = 0;
};

} // namespace reduction
