// SPDX-License-Identifier: LicenseRef-Koralith
// The projection index over float rows, which the single-row query (neighbour_query.h) scans.
#pragma once

#include "neighbours/core/active_positions.h"
#include "neighbours/core/distance.h"
#include "neighbours/core/row_storage.h"
#include "plugin/support/run_control.h"

#include <cstddef>
#include <cstdint>

namespace neighbours {

/// With the Earth distance, where a point holds its row's latitude (longitude after it) and the
/// latitude's cosine (a double, latitudeCosine()), and the floats of a point.
constexpr int kEarthLatitude = 4;
constexpr int kEarthCosine = 6;
constexpr int kEarthPointFloats = 8;

/// M one-dimensional projections of n rows, each the position of a row's point along the line
/// through two pivot points (always Euclidean, whatever distance the queries use), with the rows
/// kept sorted along every projection. A row's point is the row itself, or with the Earth distance
/// the 3-D unit vector of its latitude and longitude: on the sphere a gap then bounds the chord,
/// and the chord the distance, with no seam at longitude 180 or at the poles.
///
/// Rows are the caller's: n pointers to rows of variableCount floats, numbered by their position
/// in the array. Pointer array and rows must stay unchanged while the index lives; the index
/// never copies them (the unit vectors are its own). Building draws one number from the process
/// generator (random.h), so the caller seeds it first for a repeatable index. The index takes
/// 12 × n × M + 24 × M bytes in one allocation, n × M / 16 in another (highestRows) and n / 8 in a
/// third (the active rows), with the Earth distance 40 × n bytes more for the unit vectors (plus
/// 56 × n bytes of scratch while it is built); a failed allocation is the fatal stop of
/// checkKernelAllocation.
///
/// The index is read-only while queries run, so any number of threads may query it, each with
/// its own NeighbourQuery (neighbour_query.h). deactivate() and keepRemovedRowsInPlace() are for
/// single-threaded use between queries; with removed rows kept in place, the first query after
/// removals takes them in (applyRemovals()), so such queries stay on that thread too.
class NeighbourIndex {
public:
    /// axisCount below 1 is taken as 1. The candidate limit is the smaller of nRows and the larger
    /// of maxNeighbour and 2 × axisCount. When run is given and stops during the build, the index
    /// keeps the axes built so far (at least one): it stays sound, and the caller, which sees the
    /// stop, uses nothing of it. threadCount threads share its passes over the rows, and later
    /// the moves of its axes when removed rows are kept in place (the same index for any count).
    NeighbourIndex(int variableCount, int nRows, const float *const *rows, int axisCount,
                   int maxNeighbour, const Distance &distance, double optimisticStop,
                   const RunControl *run = nullptr, int threadCount = 1);
    ~NeighbourIndex();
    NeighbourIndex(const NeighbourIndex &) = delete;
    /// The scratch that building an index over n rows takes while it runs.
    static std::size_t buildScratchBytes(std::size_t n);
    NeighbourIndex &operator=(const NeighbourIndex &) = delete;

    int variableCount() const { return m_variableCount; }
    int rowCount() const { return m_rowCount; }
    /// Rows still taking part; starts at rowCount() and drops with every deactivate().
    int activeCount() const { return m_activeCount; }
    int axisCount() const { return m_axisCount; }
    /// Most distances one query may weigh.
    int candidateLimit() const { return m_candidateLimit; }
    const Distance &distance() const { return m_distance; }
    double optimisticStop() const { return m_optimisticStop; }
    const float *const *rows() const { return m_rows; }
    /// The rows' points, which the projections are taken of and the query's scan reads: rows()
    /// itself, or with the Earth distance the unit vector (x, y, z, 0) of the row's (latitude,
    /// longitude) in degrees, followed by the row's latitude and longitude from kEarthLatitude
    /// on and the latitude's cosine at kEarthCosine.
    const float *const *points() const { return m_points; }
    /// Row x's point, found by arithmetic when the points lie in equal blocks of equally spaced
    /// rows (as RowStorage keeps them): a scan then reads no pointer, from anywhere in the
    /// pointer array, for each candidate.
    const float *point(int x) const {
        if (m_blockRows == 0)
            return m_points[x];
        const int inBlock = x % m_blockRows;
        return m_points[x - inBlock] + std::ptrdiff_t(inBlock) * m_pointStride;
    }
    /// Floats of a point: variableCount(), or 8 for the Earth distance's.
    int pointFloats() const { return m_pointFloats; }
    /// With the Earth distance, the largest |longitude| among the rows (their single-precision
    /// differences round by a part of it); 0 otherwise.
    double largestLongitude() const { return m_largestLongitude; }

    /// Axis a's row numbers in ascending order of projection. The first activeCount() are valid
    /// while deactivate() compacts the axes; once removed rows are kept in place, the positions
    /// that activePositions(a) holds are.
    const int *orderedRows(int axis) const { return m_orderedRows[axis]; }
    /// Axis a's projections in ascending order, entry p belonging to orderedRows(a)[p].
    const float *projections(int axis) const { return m_projections[axis]; }
    /// Position of each row in orderedRows(a), n entries; -1 for a deactivated row.
    const int *ranks(int axis) const { return m_ranks[axis]; }

    /// Per axis, entry w: the highest row number at the active positions 64w to 64w + 63 (-1 when
    /// none is active), so that a query for higher rows only passes over 64 positions of lower
    /// rows at once. Null after deactivate() compacted the axes (until keepRemovedRowsInPlace()).
    const int *highestRows(int axis) const {
        return m_highestRowsValid ? m_highestRows + std::size_t(axis) * m_wordCount : nullptr;
    }

    bool isActive(int row) const { return (m_activeRows[row >> 6] >> (row & 63)) & 1u; }
    /// Starts loading what isActive(row) reads: for a caller that knows its next rows early.
    void prefetchActivity(int row) const { __builtin_prefetch(m_activeRows + (row >> 6)); }
    /// Takes row out of every axis, so that later queries never meet it; nothing happens when the
    /// row is already inactive. Moves every later entry of every axis, O(n × M), unless removed
    /// rows are kept in place; then the axes take the removal in later, with the others made
    /// meanwhile (see applyRemovals()), and isActive() and activeCount() tell it at once.
    void deactivate(int row);
    /// With removed rows kept in place: makes the axes show the removals deactivate() made since
    /// the last call. Each query does it first, so it changes what the axes hold when read, never
    /// what a query finds. Taken in together, the removals' loads from memory overlap. Like
    /// deactivate(), for use between queries on one thread (it shares its work among the index's
    /// threads): after removals, query from one thread, or call this before querying from
    /// several.
    void applyRemovals() const;

    /// From now on deactivate() leaves a row where it is and only marks its positions removed,
    /// and queries step over removed positions to the next active one; they find what they would
    /// find on compacted axes. Once a quarter of the positions are removed, the active rows of
    /// every axis move to its first positions, in their order: O(M) a row in all. For an index that
    /// loses most of its rows (the N-by-N regrouping). Takes a little more than activeCount() / 8
    /// bytes per axis, and 1 KB per axis for the removals waiting to be taken in, in two
    /// allocations (fatal stop of checkKernelAllocation on failure); a second call does nothing.
    void keepRemovedRowsInPlace();
    /// Axis a's active positions once removed rows are kept in place; null before.
    const ActivePositions *activePositions(int axis) const {
        return m_activePositions ? &m_activePositions[axis] : nullptr;
    }

private:
    void makeUnitVectors();
    /// Sorts x, the axis's projections, carrying its ordered rows, on `threads` threads, in
    /// sortArea (projectionSortBytes(rowCount()) bytes).
    void storeAxis(int axis, double *x, int threads, void *sortArea);
    void findHighestRows();
    void findPointLayout();
    int highestActiveRow(int axis, int word) const;
    /// applyRemovals() on one axis for the first count pending removals.
    void applyRemovalsOnAxis(int axis, int count) const;
    void startActivePositions();
    void packActivePositions();

    int m_variableCount;
    int m_activeCount;
    int m_rowCount;
    int m_axisCount;
    int m_candidateLimit;
    Distance m_distance;
    const float *const *m_rows;
    const float *const *m_points;
    int m_pointFloats;
    int m_blockRows = 0; // points per block when point() finds them by arithmetic, else 0
    std::ptrdiff_t m_pointStride = 0; // floats from one point of a block to the next
    double m_largestLongitude = 0;
    RowStorage m_unitVectors;      // with the Earth distance only
    int **m_orderedRows = nullptr; // per axis; all axis arrays live in m_block
    int **m_ranks = nullptr;
    float **m_projections = nullptr;
    double m_optimisticStop;
    int m_threadCount;
    void *m_block = nullptr;
    ActivePositions *m_activePositions = nullptr; // per axis, with their words, in one block
    std::size_t m_wordsPerAxis = 0;
    // Removals the axes have not taken in yet: kPendingRemovals rows, then as many positions for
    // each axis (its scratch while it takes them in).
    static constexpr int kPendingRemovals = 256;
    int *m_pendingRemovals = nullptr;
    mutable int m_pendingCount = 0;
    int m_positionCount = 0; // positions of each axis that the active sets cover
    // A bit a row, set while it is active: the arc pass asks for rows at random, and the bits
    // stay in cache where the ranks do not.
    std::uint64_t *m_activeRows = nullptr;
    int *m_highestRows = nullptr; // per axis, m_wordCount entries
    int m_wordCount = 0;
    bool m_highestRowsValid = false;
};

} // namespace neighbours
