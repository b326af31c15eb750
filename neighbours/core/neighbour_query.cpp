// SPDX-License-Identifier: LicenseRef-Koralith
// The single-row query: a best-first scan outward along the projections in runs of 500 rows.
#include "neighbour_index.h"

#include "checked_allocation.h"
#include "cursor_heap.h"
#include "earth_distance_batch.h"
#include "earth_lower_bound.h"
#include "l2_lanes.h"
#include "scan_metrics.h"
#include "scan_runs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace neighbours {

using namespace detail;

namespace {

constexpr double kEmpty = kEmptyDistance;
// What a run's scan returns instead of the next position when the query ended in it.
constexpr int kQueryEnded = -2;

} // namespace

NeighbourQuery::NeighbourQuery(const NeighbourIndex &index) : m_index(index) {
    const std::size_t n = std::size_t(index.rowCount());
    const std::size_t axes = std::size_t(index.axisCount());
    m_visited = static_cast<int *>(allocateOrStop(n * (sizeof(int) + 1), MemoryOwner::Kernel));
    m_excluded = reinterpret_cast<unsigned char *>(m_visited + n);
    std::memset(m_excluded, 0, n);

    m_heapKeys = static_cast<float *>(allocateOrStop(axes * 32, MemoryOwner::Kernel));
    m_heapValues = reinterpret_cast<int *>(m_heapKeys + 2 * axes);
    m_queryProjections = reinterpret_cast<float *>(m_heapValues + 2 * axes);
    m_queryPositions = reinterpret_cast<int *>(m_queryProjections + axes);
    m_cursors = m_queryPositions + axes;
}

NeighbourQuery::~NeighbourQuery() {
    std::free(m_heapKeys);
    std::free(m_visited);
}

/// Where a run's rows are read: from the query's row window when it keeps one and the run's
/// positions are consecutive (they are brought into it first), else through the index's row
/// pointers.
class RowSource {
public:
    template <int Step>
    RowSource(NeighbourQuery &query, const ConsecutiveRun<Step> &run)
        : m_rows(query.m_index.rows()), m_window(query.m_window),
          m_capacity(query.m_windowCapacity), m_nVariables(query.m_index.variableCount()),
          m_step(Step) {
        if (!m_window || run.count() <= 0)
            return;
        const int low = run.step() > 0 ? run.first() : run.first() - run.count() + 1;
        query.coverWindow(low, low + run.count());
        m_slot = run.first() % m_capacity;
    }
    // Never from the window with rows removed in place: its slots follow consecutive positions.
    template <int Step>
    RowSource(NeighbourQuery &query, const ActiveRun<Step> &)
        : m_rows(query.m_index.rows()), m_window(nullptr), m_capacity(0), m_nVariables(0),
          m_step(0) {}

    /// The row at the current position, which holds row x.
    const float *row(int x) const {
        return m_window ? m_window + std::size_t(m_slot) * m_nVariables : m_rows[x];
    }
    void advance() {
        if (!m_window)
            return;
        m_slot += m_step;
        if (m_slot == m_capacity)
            m_slot = 0;
        else if (m_slot < 0)
            m_slot = m_capacity - 1;
    }

private:
    const float *const *m_rows;
    const float *m_window;
    int m_capacity;
    int m_nVariables;
    int m_step;
    int m_slot = 0;
};

/// One call of findNeighbours: the result slots, the bound, the counters and the scans.
class QueryScan {
public:
    QueryScan(NeighbourQuery &query, int r, int k, int *neighbours, double *distances,
              double minimumDistance, bool higherIndexOnly)
        : m_query(query), m_index(query.m_index), m_r(r), m_k(k), m_neighbours(neighbours),
          m_distances(distances), m_minimumDistance(minimumDistance),
          m_higherIndexOnly(higherIndexOnly), m_markVisited(m_index.axisCount() >= 2),
          m_squaredBound(m_index.distance() == distanceL2Squared),
          m_checkExcluded(m_markVisited || query.m_anyExcluded) {}

    int run() {
        const DistanceFunction f = m_index.distance();
        const float *query = m_index.rows()[m_r];
        const int nVariables = m_index.variableCount();
        if (f == distanceL2Squared) {
            switch (nVariables) {
            case 2:
                scanAll(FixedL2Metric<2>{query});
                break;
            case 3:
                scanAll(FixedL2Metric<3>{query});
                break;
            case 4:
                scanAll(FixedL2Metric<4>{query});
                break;
            case 16:
                scanAll(FixedL2Metric<16>{query});
                break;
            default:
                scanAll(L2Metric{nVariables, query});
            }
        } else if (f == distanceEarthKm)
            scanAll(EarthMetric{query});
        else
            scanAll(AnyMetric{f, nVariables, query});
        m_query.m_distanceEvaluations += m_distanceCalls;
        return m_distances[m_c] < kEmpty ? m_c + 1 : m_c;
    }

private:
    // Earth distances: a candidate that a cheap lower bound shows to be no nearer than the k-th
    // distance (and beyond the minimum distance) is counted without its distance; the others are
    // computed many at a time with SIMD, and one whose vectorised value may decide a comparison
    // differently from the exact one is recomputed with distanceEarthKm. Results are those of the
    // scalar function bit for bit.
    struct EarthMetric {
        const float *query;
    };

    // The axes as the scan walks them: compacted, or with removed rows in place.
    template <class Metric> void scanAll(const Metric &metric) {
        if (m_index.activePositions(0))
            scanWith(metric, [&](int a) { return SkippingAxis(*m_index.activePositions(a)); });
        else
            scanWith(metric, [&](int) { return CompactAxis(m_index.activeCount()); });
    }

    template <class Metric, class AxisOf> void scanWith(const Metric &metric, AxisOf axisOf) {
        if (m_index.axisCount() == 1)
            scanOneAxis(metric, axisOf(0));
        else
            scanAxes(metric, axisOf);
    }

    // The helpers of the candidate loops are inlined on purpose: with the scan made for both kinds
    // of axis, the compiler's own growth limits for this file would leave some of them as calls
    // inside the loops.

    // Candidate processing, in scan order, of rows whose distances are known: distances[j] of the
    // j-th row met, whose number is rowAt(j). True ends the query. The counters live in locals so
    // that the loop keeps them in registers.
    template <class Value, class RowAt>
    [[gnu::always_inline]] bool processInOrder(const Value *distances, int count, double gap,
                                               const RowAt &rowAt) {
        const double minimum = m_minimumDistance;
        const int limit = m_index.candidateLimit();
        int evaluated = m_evaluated;
        double threshold = m_distances[m_c];
        bool ended = false;
        for (int j = 0; j < count; ++j) {
            const double d = distances[j];
            if (d <= minimum)
                continue;
            ++evaluated;
            if (d < threshold) {
                insert(rowAt(j), d);
                threshold = m_distances[m_c];
                if (beyondBound(gap)) {
                    ended = true;
                    break;
                }
            }
            if (evaluated >= limit) {
                ended = true;
                break;
            }
        }
        m_evaluated = evaluated;
        return ended;
    }

    // Places d after every slot at a distance <= d (earlier candidates at the same distance stay
    // first), dropping the k-th when all slots are full.
    [[gnu::always_inline]] void insert(int x, double d) {
        int j = m_c;
        while (j > 0 && m_distances[j - 1] > d) {
            m_distances[j] = m_distances[j - 1];
            m_neighbours[j] = m_neighbours[j - 1];
            --j;
        }
        m_distances[j] = d;
        m_neighbours[j] = x;
        if (m_c < m_k - 1) {
            ++m_c;
        } else {
            const double kth = m_distances[m_k - 1];
            m_bound = m_index.optimisticStop() * (m_squaredBound ? std::sqrt(kth) : kth);
        }
    }

    // The stop test: the gap of the run is beyond optimisticStop × the k-th distance.
    [[gnu::always_inline]] bool beyondBound(double gap) const { return gap > m_bound; }

    // Steps before the distance: excluded rows are passed over, visited ones marked (several
    // axes meet a row more than once), lower rows skipped with the higher-index option (no
    // distance is needed to refuse them).
    [[gnu::always_inline]] bool admit(int x) {
        if (m_checkExcluded && m_query.m_excluded[x])
            return false;
        if (m_markVisited) {
            m_query.m_excluded[x] = 1;
            m_query.m_visited[m_query.m_visitedCount++] = x;
        }
        return !(m_higherIndexOnly && x <= m_r);
    }

    // scanRun from the row window when every row met is a candidate (no excluded row, no
    // higher-index option): the run's distances are computed in one pass over contiguous rows,
    // then processed in scan order; a row's number is read only when it enters the results.
    template <class Metric>
    bool scanWindowRun(const Metric &metric, const int *ordered, int first, int count, int step,
                       double gap) {
        NeighbourQuery &q = m_query;
        const int low = step > 0 ? first : first - count + 1;
        q.coverWindow(low, low + count);
        using Value = typename Metric::Value;
        Value distances[kRun]; // distances[i] belongs to position low + i
        const int nVariables = m_index.variableCount();
        const int slot = low % q.m_windowCapacity;
        const int inFirstPart = std::min(count, q.m_windowCapacity - slot);
        metric.block(q.m_window + std::size_t(slot) * nVariables, nVariables, inFirstPart,
                     distances);
        if (inFirstPart < count)
            metric.block(q.m_window, nVariables, count - inFirstPart, distances + inFirstPart);
        m_distanceCalls += count;

        if (m_minimumDistance < 0) {
            return step > 0 ? processAllEvaluated<false>(distances, count, low, ordered, gap)
                            : processAllEvaluated<true>(distances, count, low, ordered, gap);
        }
        // In the order of meeting: the j-th row met is at position first + j × step.
        if (step < 0)
            std::reverse(distances, distances + count);
        return processInOrder(distances, count, gap,
                              [&](int j) { return ordered[first + j * step]; });
    }

    // Candidate processing when no distance can be at or below the minimum distance (it is
    // negative, and distances are not): every row met counts as evaluated, so the loop only
    // looks for the next row that enters the results, up to the candidate limit. distances[i]
    // belongs to position low + i; Downward meets them from the highest position.
    template <bool Downward, class Value>
    [[gnu::always_inline]] bool processAllEvaluated(const Value *distances, int count, int low,
                                                    const int *ordered, double gap) {
        const int limit = m_index.candidateLimit();
        Value threshold = thresholdOf<Value>(m_distances[m_c]);
        int done = 0; // rows met so far in this run
        while (done < count) {
            // The row met as number end - 1 is the last one the limit lets through.
            const int end = std::min(count, done + (limit - m_evaluated));
            int j; // the next row met that enters the results, in order of meeting
            if (Downward)
                j = count - 1 - lastBelow(distances, count - end, count - done, threshold);
            else
                j = firstBelow(distances, done, end, threshold);
            if (j == end) {
                m_evaluated += end - done;
                return m_evaluated >= limit;
            }
            const int i = Downward ? count - 1 - j : j;
            m_evaluated += j - done + 1;
            insert(ordered[low + i], distances[i]);
            threshold = thresholdOf<Value>(m_distances[m_c]);
            if (beyondBound(gap) || m_evaluated >= limit)
                return true;
            done = j + 1;
        }
        return false;
    }

    // Scans the positions of run in ordered; returns the position after the run (-1: none), or
    // kQueryEnded. Rows are taken in chunks: their addresses first, then their distances, then
    // candidate processing in scan order, so that the loads of a chunk overlap instead of waiting
    // on one another. (The run is a copy, so that its walk stays in registers.)
    template <class Metric, class Run>
    int scanRun(const Metric &metric, const int *ordered, Run run, double gap) {
        if constexpr (Run::kConsecutive) {
            if (m_query.m_window && !m_checkExcluded && !m_higherIndexOnly)
                return scanWindowRun(metric, ordered, run.first(), run.count(), run.step(), gap)
                           ? kQueryEnded
                           : run.after();
        }
        constexpr int kChunk = 32;
        RowSource source(m_query, run);
        int candidates[kChunk];
        const float *candidateRows[kChunk];
        double distances[kChunk];
        while (run.more()) {
            int gathered = 0;
            for (; run.more() && gathered < kChunk; run.advance(), source.advance()) {
                const int x = ordered[run.position()];
                if (!admit(x))
                    continue;
                candidates[gathered] = x;
                candidateRows[gathered] = source.row(x);
                // The row's first and last bytes: a row of many variables spans cache lines.
                __builtin_prefetch(candidateRows[gathered]);
                __builtin_prefetch(candidateRows[gathered] + m_index.variableCount() - 1);
                ++gathered;
            }
            for (int j = 0; j < gathered; ++j)
                distances[j] = metric(candidateRows[j]);
            m_distanceCalls += gathered;
            if (processInOrder(distances, gathered, gap, [&](int j) { return candidates[j]; }))
                return kQueryEnded;
        }
        return run.after();
    }

    // The Earth scan from the row window when every row met is a candidate: the lower bounds of
    // the whole run in one pass, then candidate processing in scan order, with the exact distance
    // of the few rows the bounds cannot settle.
    bool scanEarthWindowRun(const EarthMetric &metric, const int *ordered, int first, int count,
                            int step, double gap) {
        NeighbourQuery &q = m_query;
        const int low = step > 0 ? first : first - count + 1;
        q.coverWindow(low, low + count);
        double below[kRun]; // below[i] belongs to position low + i; squared kilometres
        const detail::EarthLowerBound lowerBound(metric.query);
        const int slot = low % q.m_windowCapacity;
        const int inFirstPart = std::min(count, q.m_windowCapacity - slot);
        lowerBound.block(q.m_window + std::size_t(slot) * 2, inFirstPart, below);
        if (inFirstPart < count)
            lowerBound.block(q.m_window, count - inFirstPart, below + inFirstPart);
        m_distanceCalls += count;

        const int limit = m_index.candidateLimit();
        const double minimumSquared
            = m_minimumDistance < 0 ? -1 : m_minimumDistance * m_minimumDistance;
        double kthSquared = m_distances[m_c] * m_distances[m_c]; // 1e300: infinity
        int evaluated = m_evaluated;                             // in a register for the loop
        bool ended = false;
        for (int j = 0; j < count && !ended; ++j) {
            const int i = step > 0 ? j : count - 1 - j;
            if (below[i] >= kthSquared && below[i] > minimumSquared) {
                ended = ++evaluated >= limit;
                continue;
            }
            const int p = low + i;
            const float *row = q.m_window + std::size_t(p % q.m_windowCapacity) * 2;
            const double d = distanceEarthKm(2, row, metric.query);
            if (d <= m_minimumDistance)
                continue;
            ++evaluated;
            if (d < m_distances[m_c]) {
                insert(ordered[p], d);
                kthSquared = m_distances[m_c] * m_distances[m_c];
                ended = beyondBound(gap);
            }
            ended = ended || evaluated >= limit;
        }
        m_evaluated = evaluated;
        return ended;
    }

    template <class Run>
    int scanRun(const EarthMetric &metric, const int *ordered, Run run, double gap) {
        if constexpr (Run::kConsecutive) {
            // (The window path reads latitude and longitude pairs: rows of exactly two
            // variables.)
            if (m_query.m_window && !m_checkExcluded && !m_higherIndexOnly
                && m_index.variableCount() == 2)
                return scanEarthWindowRun(metric, ordered, run.first(), run.count(), run.step(),
                                          gap)
                           ? kQueryEnded
                           : run.after();
        }
        constexpr int kChunk = 64; // small, so that a query ending mid-run wastes little
        RowSource source(m_query, run);
        const detail::EarthLowerBound lowerBound(metric.query);
        int candidates[kChunk];
        bool counted[kChunk]; // shown no nearer than the k-th distance by the lower bound
        const float *candidateRows[kChunk];
        double approximate[kChunk];
        while (run.more()) {
            // The k-th distance only falls while the chunk is processed, so a row beyond it now
            // is beyond it then.
            const double kth = m_distances[m_c];
            const double kthSquared = kth * kth; // 1e300 becomes infinity: nothing is beyond it
            const double minimumSquared
                = m_minimumDistance < 0 ? -1 : m_minimumDistance * m_minimumDistance;
            int gathered = 0;
            int computed = 0;
            for (; run.more() && gathered < kChunk; run.advance(), source.advance()) {
                const int x = ordered[run.position()];
                if (!admit(x))
                    continue;
                const float *row = source.row(x);
                const double below = lowerBound(row); // squared, as the thresholds here
                counted[gathered] = below >= kthSquared && below > minimumSquared;
                candidates[gathered] = x;
                if (!counted[gathered])
                    candidateRows[computed++] = row;
                ++gathered;
            }
            distanceEarthKmBatch(candidateRows, computed, metric.query, approximate);
            m_distanceCalls += gathered;
            for (int j = 0, c = 0; j < gathered; ++j) {
                if (counted[j]) {
                    if (++m_evaluated >= m_index.candidateLimit())
                        return kQueryEnded;
                    continue;
                }
                const float *row = candidateRows[c];
                const double approx = approximate[c++];
                double d = 0;
                bool exact = false;
                const int aboveMinimum = compare(approx, m_minimumDistance);
                if (aboveMinimum == kUnsure) {
                    d = distanceEarthKm(2, row, metric.query);
                    exact = true;
                    if (d <= m_minimumDistance)
                        continue;
                } else if (aboveMinimum == kBelow) {
                    continue;
                }
                ++m_evaluated;
                if (exact || compare(approx, m_distances[m_c]) != kAbove) {
                    if (!exact)
                        d = distanceEarthKm(2, row, metric.query);
                    if (d < m_distances[m_c]) {
                        insert(candidates[j], d);
                        if (beyondBound(gap))
                            return kQueryEnded;
                    }
                }
                if (m_evaluated >= m_index.candidateLimit())
                    return kQueryEnded;
            }
        }
        return run.after();
    }

    // Where an approximate value lies from a threshold, when it is known to 1e-6 relative (the
    // vectorised Earth distance is far closer than that).
    static constexpr int kBelow = 0, kAbove = 1, kUnsure = 2;
    static int compare(double value, double threshold) {
        const double margin = 1e-6 * (std::fabs(value) + std::fabs(threshold));
        if (value > threshold + margin)
            return kAbove;
        if (value < threshold - margin)
            return kBelow;
        return kUnsure; // also NaN
    }

    // One axis: a lower and an upper front in local variables, gaps in double precision. The
    // gap is compared with the bound as it is: projections are Euclidean, so a gap is already a
    // distance, like the bound (which takes the square root of a squared "L2" distance).
    template <class Metric, class Axis> void scanOneAxis(const Metric &metric, const Axis &axis) {
        const int *ordered = m_index.orderedRows(0);
        const float *values = m_index.projections(0);
        const int p = m_index.ranks(0)[m_r];
        const double q = values[p];
        int lower = axis.below(p); // the next position each front scans
        int upper = axis.above(p);
        double lowerGap = lower >= 0 ? q - values[lower] : kEmpty;
        double upperGap = upper >= 0 ? values[upper] - q : kEmpty;

        // Which front moves is told by the positions when one is spent, so that the scan ends
        // whatever the gaps hold.
        for (;;) {
            if (lower < 0 && upper < 0)
                return;
            if (upper < 0 || (lower >= 0 && !(upperGap < lowerGap))) { // ties go down
                const double gap = lowerGap;
                if (beyondBound(gap))
                    return;
                lower = scanRun(metric, ordered, axis.template run<-1>(lower), gap);
                if (lower == kQueryEnded)
                    return;
                lowerGap = lower >= 0 ? q - values[lower] : kEmpty;
            } else {
                const double gap = upperGap;
                if (beyondBound(gap))
                    return;
                upper = scanRun(metric, ordered, axis.template run<+1>(upper), gap);
                if (upper == kQueryEnded)
                    return;
                upperGap = upper >= 0 ? values[upper] - q : kEmpty;
            }
        }
    }

    // Several axes: best first over 2 × M fronts (cursor 2a scans axis a down, 2a + 1 up) kept in
    // a min-heap on their gap, in single precision. A cursor holds the next position its front
    // scans; a front moves once its run is scanned (no scan reads the heap).
    template <class Metric, class AxisOf> void scanAxes(const Metric &metric, AxisOf axisOf) {
        NeighbourQuery &s = m_query;
        const int axes = m_index.axisCount();
        CursorHeap heap{s.m_heapKeys, s.m_heapValues, s.m_heapSize};
        heap.clear();
        for (int a = 0; a < axes; ++a) {
            const auto axis = axisOf(a);
            const float *values = m_index.projections(a);
            const int p = m_index.ranks(a)[m_r];
            const float q = values[p];
            s.m_queryPositions[a] = p;
            s.m_queryProjections[a] = q;
            // With no position below, the upward front starts at the query row itself (which is
            // visited already, so it is passed over).
            int u = p;
            const int below = axis.below(p);
            if (below >= 0) {
                heap.push(q - values[below], 2 * a);
                s.m_cursors[2 * a] = below;
                u = axis.above(p);
            }
            if (u >= 0) {
                heap.push(values[u] - q, 2 * a + 1);
                s.m_cursors[2 * a + 1] = u;
            }
        }
        // The query row is never its own neighbour. A row already excluded for good (the `to`
        // filter) must not enter the visited list, whose flags are cleared at the end.
        if (!s.m_excluded[m_r]) {
            s.m_excluded[m_r] = 1;
            s.m_visited[s.m_visitedCount++] = m_r;
        }

        while (!heap.empty()) {
            const double gap = heap.topKey();
            if (beyondBound(gap))
                break;
            const int v = heap.topValue();
            const int a = v / 2;
            const bool up = v & 1;
            const auto axis = axisOf(a);
            const int *ordered = m_index.orderedRows(a);
            const int next
                = up ? scanRun(metric, ordered, axis.template run<+1>(s.m_cursors[v]), gap)
                     : scanRun(metric, ordered, axis.template run<-1>(s.m_cursors[v]), gap);
            if (next == kQueryEnded)
                break;
            if (next < 0) {
                heap.popTop();
                continue;
            }
            const float q = s.m_queryProjections[a];
            const float value = m_index.projections(a)[next];
            s.m_cursors[v] = next;
            heap.replaceTop(up ? value - q : q - value);
        }
        for (int i = 0; i < s.m_visitedCount; ++i)
            s.m_excluded[s.m_visited[i]] = 0;
        s.m_visitedCount = 0;
    }

    NeighbourQuery &m_query;
    const NeighbourIndex &m_index;
    const int m_r;
    const int m_k;
    int *const m_neighbours;
    double *const m_distances;
    const double m_minimumDistance;
    const bool m_higherIndexOnly;
    const bool m_markVisited;
    const bool m_squaredBound;
    const bool m_checkExcluded; // one axis and no row excluded: no flag can be set
    double m_bound = kEmpty;
    int m_c = 0;
    int m_evaluated = 0;
    long long m_distanceCalls = 0;
};

int findNeighbours(NeighbourQuery &query, int r, int k, int *neighbours, double *distances,
                   double minimumDistance, bool higherIndexOnly) {
    for (int i = 0; i < k; ++i)
        distances[i] = kEmpty;
    const NeighbourIndex &index = query.m_index;
    if (k < 1 || r < 0 || r >= index.rowCount() || !index.isActive(r))
        return 0;
    return QueryScan(query, r, k, neighbours, distances, minimumDistance, higherIndexOnly).run();
}

} // namespace neighbours
