// SPDX-License-Identifier: LicenseRef-Koralith
// The single-row nearest-neighbour query on the projection index, and its per-thread state.
#pragma once

#include "neighbours/core/neighbour_index.h"

#include <cstdint>

namespace neighbours {

/// The per-thread state of single-row queries on one index: the open scan fronts, the rows
/// visited by the current query and the rows passed over for good. Takes 4 × n + n / 8 + 48 × M
/// bytes in two allocations (fatal stop of checkKernelAllocation on failure). The index must
/// outlive it.
class NeighbourQuery {
public:
    explicit NeighbourQuery(const NeighbourIndex &index);
    ~NeighbourQuery();
    NeighbourQuery(const NeighbourQuery &) = delete;
    NeighbourQuery &operator=(const NeighbourQuery &) = delete;

    const NeighbourIndex &index() const { return m_index; }
    /// Passes row over in every later query of this object: it is never returned as a neighbour
    /// (a row outside the `to` filter). It can still be queried for.
    void exclude(int row) {
        flag(row);
        m_anyExcluded = true;
    }
    /// Distance computations made by this object's queries so far (for benchmarks); with the
    /// Earth distance, chords of unit vectors, which pass over most rows without the distance.
    long long distanceEvaluations() const { return m_distanceEvaluations; }
    /// Whether the last query ended at the candidate limit rather than by its stop rule or at the
    /// ends of the axes: its neighbours may then be approximate, whatever optimisticStop is.
    bool reachedCandidateLimit() const { return m_reachedLimit; }

    /// Keeps, for every axis, the points of the rows around the places of the last queries, in
    /// projection order, in memory of this object that a query over several axes without a window
    /// uses for its visited list: queries made in the order of orderForRowWindow() then read
    /// nearly all their candidates from cache instead of from rows spread over the whole matrix.
    /// With several axes, each point comes with the row's positions on the other axes, which tell
    /// whether a scan met it there already: no visited list is kept then. Results do not change.
    /// Worth it only for queries made in that order, as computeNeighbourLists makes them; the index
    /// must not change (no deactivate) while the windows are kept. Does nothing, and answers false,
    /// when the windows would be too small to hold the scans.
    bool keepRowWindow();
    /// The rows at axis 0's positions [first, first + count), into rows, in the order of queries
    /// that the row windows serve: as they lie on axis 0, or with windows over several axes, in
    /// stretches of axis 0 short enough for its window, each by the rows' positions on axis 1.
    void orderForRowWindow(int first, int count, int *rows) const;
    /// The positions of axis 0 in a stretch of orderForRowWindow() over several axes, for whoever
    /// hands out the queries in chunks: 0 when one axis or windows too small for several.
    static int rowWindowStretch(const NeighbourIndex &index);
    /// Queries that go by axis 1 span at most this many positions of axis 0. The longer the
    /// stretch, the fewer times axis 1's window sweeps its whole axis, each row of which is
    /// fetched from anywhere in the matrix.
    static constexpr int kLongestRowWindowStretch = 1 << 15;

private:
    friend class QueryScan;
    friend class RowSource;
    friend int findNeighbours(NeighbourQuery &, int, int, int *, double *, double, bool);

    // A row's flag: visited by the current query, or excluded for good.
    bool flagged(int row) const { return (m_flags[row >> 6] >> (row & 63)) & 1u; }
    void flag(int row) { m_flags[row >> 6] |= std::uint64_t(1) << (row & 63); }
    void unflag(int row) { m_flags[row >> 6] &= ~(std::uint64_t(1) << (row & 63)); }

    /// Makes the axis's positions [low, high) present in its row window.
    void coverWindow(int axis, int low, int high);
    void fillWindow(int axis, int low, int high);
    /// The slot of position in an axis's window, and the point there.
    int windowSlot(int position) const { return position % m_windowCapacity; }
    const float *windowPoint(int axis, int slot) const {
        return m_window + std::size_t(axis) * m_windowAxisFloats
               + std::size_t(slot) * std::size_t(m_index.pointFloats());
    }
    /// With windows over several axes, bit i set when the row at position first + i of the axis
    /// (count at most 64, all in its window) lies within the positions the current query has
    /// scanned on another axis: met there already.
    std::uint64_t metOnOtherAxes(int axis, int first, int count) const;
    /// The same for the axis's positions [first, first + count) of a run, all in its window, bit
    /// i of met[i / 64] for position first + i, and values[i] (of the row there) becomes marker
    /// where that row was met. Returns how many were.
    template <class Value>
    int markMetOnOtherAxes(int axis, int first, int count, Value *values, Value marker,
                           std::uint64_t *met) const;

    const NeighbourIndex &m_index;
    // n-sized part: the visited list (or the row windows), then the flags, a bit a row (they stay
    // in cache where bytes would not: the scan reads one for every candidate).
    int *m_visited = nullptr;
    int m_visitedCount = 0;
    std::uint64_t *m_flags = nullptr;
    bool m_anyExcluded = false;
    // M-sized part: heap keys and values (2M each), projections and positions (M each) of the
    // query row, cursor positions (2M), the windows' stretches of positions (2M) and the
    // positions scanned so far (2M).
    float *m_heapKeys = nullptr;
    int *m_heapValues = nullptr;
    int m_heapSize = 0;
    float *m_queryProjections = nullptr;
    int *m_queryPositions = nullptr;
    int *m_cursors = nullptr;
    long long m_distanceEvaluations = 0;
    bool m_reachedLimit = false;
    // The row windows, one an axis: axis a's positions [m_windowLow[a], m_windowHigh[a]), position
    // p at slot p % m_windowCapacity of its part of m_window (the visited list's memory), which
    // holds m_windowCapacity points and, with several axes, the rows' positions on each other
    // axis in turn (m_windowCapacity ints each).
    float *m_window = nullptr;
    std::size_t m_windowAxisFloats = 0;
    int m_windowCapacity = 0;
    int *m_windowLow = nullptr;
    int *m_windowHigh = nullptr;
    // With several axes: the positions of axis 0 whose queries go by axis 1 (orderForRowWindow),
    // and the widest gap a window grows over rather than start afresh.
    int m_windowStretch = 0;
    // The positions [m_scannedLow[a], m_scannedHigh[a]] of axis a that the current query has
    // scanned, with windows over several axes: its own position at first.
    int *m_scannedLow = nullptr;
    int *m_scannedHigh = nullptr;
};

/// Finds up to k nearest rows of row r, nearest first, into neighbours[0..k) and
/// distances[0..k), and returns how many it found. All k distances are first set to the empty
/// marker 1e300; entries past the returned count keep it. Only rows that are active, not
/// excluded, not r, at a distance strictly above minimumDistance and, with higherIndexOnly, with a
/// number above r are returned. Distances are the values of the index's distance (squared for
/// "L2"). Two rows at the same distance keep the order in which the scan met them. An inactive r,
/// or k below 1, gives 0.
///
/// The search is approximate: it weighs at most candidateLimit() rows and stops once a lower
/// bound of the distance that the nearest unscanned projection gap implies exceeds
/// optimisticStop() times the current k-th distance (see GapBound, distance.h). With the Earth
/// distance a row whose chord shows it farther than the k-th distance is passed over unweighed, and
/// does not count towards the limit. With the limit at n and optimisticStop() 1 it returns the
/// neighbours of a linear scan for all five distances, up to the order of rows at the same
/// distance.
int findNeighbours(NeighbourQuery &query, int r, int k, int *neighbours, double *distances,
                   double minimumDistance, bool higherIndexOnly);

} // namespace neighbours
