// SPDX-License-Identifier: LicenseRef-Koralith
// The single-row query: a best-first scan outward along the projections in runs of 500 rows.
#include "neighbours/core/neighbour_query.h"

#include "neighbours/core/cursor_heap.h"
#include "neighbours/core/distance_types.h"
#include "neighbours/core/earth_chord.h"
#include "neighbours/core/rows_above.h"
#include "neighbours/core/scan_metrics.h"
#include "neighbours/core/scan_runs.h"
#include "neighbours/core/weighed_rows.h"
#include "plugin/support/allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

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
    // The flags' words behind the list, 8-byte aligned as the allocation is.
    const std::size_t listInts = (n + 1) & ~std::size_t(1);
    const std::size_t flagWords = (n + 63) / 64;
    m_visited = static_cast<int *>(allocateOrStop(
        listInts * sizeof(int) + flagWords * sizeof(std::uint64_t), MemoryOwner::Kernel));
    m_flags = reinterpret_cast<std::uint64_t *>(m_visited + listInts);
    std::memset(m_flags, 0, flagWords * sizeof(std::uint64_t));

    m_heapKeys = static_cast<float *>(allocateOrStop(axes * 48, MemoryOwner::Kernel));
    m_heapValues = reinterpret_cast<int *>(m_heapKeys + 2 * axes);
    m_queryProjections = reinterpret_cast<float *>(m_heapValues + 2 * axes);
    m_queryPositions = reinterpret_cast<int *>(m_queryProjections + axes);
    m_cursors = m_queryPositions + axes;
    m_windowLow = m_cursors + 2 * axes;
    m_windowHigh = m_windowLow + axes;
    m_scannedLow = m_windowHigh + axes;
    m_scannedHigh = m_scannedLow + axes;
}

NeighbourQuery::~NeighbourQuery() {
    alignedFree(m_heapKeys);
    alignedFree(m_visited);
}

/// Where a run's points are read: from the query's row window when it keeps one over its one axis
/// and the run's positions are consecutive (they are brought into it first), else from the
/// index's points.
class RowSource {
public:
    template <int Step>
    RowSource(NeighbourQuery &query, const ConsecutiveRun<Step> &run)
        : m_index(query.m_index), m_window(query.m_window), m_capacity(query.m_windowCapacity),
          m_pointFloats(query.m_index.pointFloats()), m_step(Step) {
        if (!m_window || run.count() <= 0)
            return;
        const int low = run.step() > 0 ? run.first() : run.first() - run.count() + 1;
        query.coverWindow(0, low, low + run.count());
        m_slot = run.first() % m_capacity;
    }
    // Never from the window with rows removed in place: its slots follow consecutive positions.
    template <int Step>
    RowSource(NeighbourQuery &query, const ActiveRun<Step> &)
        : m_index(query.m_index), m_window(nullptr), m_capacity(0), m_pointFloats(0), m_step(0) {}

    /// The point at the current position, which holds row x.
    const float *row(int x) const {
        return m_window ? m_window + std::size_t(m_slot) * m_pointFloats : m_index.point(x);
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
    /// The point at position, one of the run's, which holds row x: for walks that do not step
    /// through every position.
    const float *rowAt(int position, int x) const {
        return m_window ? m_window + std::size_t(position % m_capacity) * m_pointFloats
                        : m_index.point(x);
    }

private:
    const NeighbourIndex &m_index;
    const float *m_window;
    int m_capacity;
    int m_pointFloats;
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
          m_higherIndexOnly(higherIndexOnly),
          m_windowedAxes(m_index.axisCount() >= 2 && query.m_window != nullptr
                         && !m_index.activePositions(0)),
          m_markVisited(m_index.axisCount() >= 2 && !m_windowedAxes),
          m_checkExcluded(m_markVisited || query.m_anyExcluded),
          m_onEarth(m_index.distance().kind() == DistanceKind::EarthKm),
          m_earthChord(m_onEarth ? EarthChord(m_index.rows()[r], m_index.largestLongitude())
                                 : EarthChord()),
          m_gapBound(m_index.distance().gapBound(m_index.variableCount(), m_earthChord,
                                                 m_index.optimisticStop())) {}

    /// Whether the query weighed as many rows as the candidate limit allows.
    bool reachedLimit() const { return m_evaluated >= m_index.candidateLimit(); }

    int run() {
        withDistanceType(m_index.distance(), [&](auto distance) { scanFor(distance); });
        m_query.m_distanceEvaluations += m_distanceCalls;
        return m_distances[m_c] < kEmpty ? m_c + 1 : m_c;
    }

private:
    // The scan of each distance, with the metric made for it: "L2" with the common variable
    // counts known when compiling, the Earth distance on the unit vectors' chords, the others
    // with their arithmetic inlined.
    void scanFor(L2SquaredDistance) {
        const float *query = m_index.rows()[m_r];
        switch (m_index.variableCount()) {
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
            scanAll(L2Metric{m_index.variableCount(), query});
        }
    }
    void scanFor(EarthKmDistance) {
        const float *query = m_index.rows()[m_r];
        scanAll(
            EarthMetric{query, latitudeCosine(query[0]), UnitVectorChord{m_index.points()[m_r]}});
    }
    template <class Distance> void scanFor(Distance distance) {
        scanAll(RowMetric<Distance>{distance, m_index.variableCount(), m_index.rows()[m_r]});
    }

    // Earth distances: the scan reads the points (unit vectors with their rows' latitude and
    // longitude), whose squared chords are its values. A row whose chord shows it farther than the
    // k-th distance is passed over as a row beyond the stop gap would be, and does not count
    // towards the candidate limit: that bounds the distances weighed, and the chord is a proof,
    // not a guess. The others get distanceEarthKm itself, which ranks them and is written.
    struct EarthMetric {
        using Value = float;
        double operator()(const float *x) const { return chord(x); }
        void block(const float *points, int stride, int count, float *out) const {
            chord.block(points, stride, count, out);
        }
        const float *query;    // latitude and longitude
        double queryCosine;    // of the latitude
        UnitVectorChord chord; // from the query's unit vector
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

    // The candidate processing of the metric, in scan order; pointAt(j) is the point of the j-th
    // row met, which only the Earth distance reads again.
    template <class Metric, class Value, class RowAt, class PointAt>
    [[gnu::always_inline]] bool processRun(const Metric &metric, const Value *values, int count,
                                           double gap, const RowAt &rowAt,
                                           [[maybe_unused]] const PointAt &pointAt) {
        if constexpr (std::is_same_v<Metric, EarthMetric>)
            return processEarth(metric, values, count, gap, rowAt, pointAt);
        else
            return processInOrder(values, count, gap, rowAt);
    }

    // processInOrder for the Earth distance: squaredChords[j] of the j-th row met.
    template <class Value, class RowAt, class PointAt>
    [[gnu::always_inline]] bool processEarth(const EarthMetric &metric, const Value *squaredChords,
                                             int count, double gap, const RowAt &rowAt,
                                             const PointAt &pointAt) {
        const int limit = m_index.candidateLimit();
        int evaluated = m_evaluated;
        bool ended = false;
        for (int j = 0;; ++j) {
            if constexpr (std::is_same_v<Value, float>)
                j = firstBelow(squaredChords, j, count, m_farChordFloat);
            else
                j = firstBelow(squaredChords, j, count, m_farChord);
            if (j == count)
                break;
            const int x = rowAt(j);
            // From the point's copy of the row's latitude, longitude and cosine: the same distance
            // bit for bit.
            const float *point = pointAt(j);
            double cosine;
            std::memcpy(&cosine, point + kEarthCosine, sizeof cosine);
            const double d = distanceEarthKmFromCosines(point + kEarthLatitude, metric.query,
                                                        cosine, metric.queryCosine);
            if (d <= m_minimumDistance)
                continue;
            ++evaluated;
            if (d < m_distances[m_c]) {
                insert(x, d);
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
            m_bound = m_gapBound.widestGap(kth);
            if (m_onEarth) {
                m_farChord = m_earthChord.squaredChordBeyond(kth);
                // Rounded up, so that no float chord below m_farChord is passed over.
                m_farChordFloat
                    = std::nextafter(float(m_farChord), std::numeric_limits<float>::infinity());
            }
        }
    }

    // The stop test: beyond the gap, every row is farther than optimisticStop × the k-th
    // distance (or, with optimisticStop below 1, taken to be).
    [[gnu::always_inline]] bool beyondBound(double gap) const { return gap > m_bound; }

    // What scanRun passes over words of lower rows by: only queries that refuse them.
    const int *highestRowsOf(int axis) const {
        return m_higherIndexOnly ? m_index.highestRows(axis) : nullptr;
    }

    // Steps before the distance: lower rows refused with the higher-index option, excluded rows
    // passed over, visited ones marked (several axes meet a row more than once). A lower row is
    // refused on every axis alike, so it is refused first, before the flag read that misses the
    // cache, and never marked.
    [[gnu::always_inline]] bool admit(int x) {
        if (m_higherIndexOnly && x <= m_r)
            return false;
        return admitAbove(x);
    }
    // admit for a row known to be above the query row, or for a query that takes lower rows.
    [[gnu::always_inline]] bool admitAbove(int x) {
        if (m_checkExcluded && m_query.flagged(x))
            return false;
        if (m_markVisited) {
            m_query.flag(x);
            m_query.m_visited[m_query.m_visitedCount++] = x;
        }
        return true;
    }

    // Rows a scan gathers before it weighs them: their loads overlap instead of waiting on one
    // another.
    static constexpr int kChunk = 32;

    // Adds row x, whose point is at point, to the chunk, and starts loading the point's first and
    // last bytes (a row of many variables spans cache lines).
    [[gnu::always_inline]] void gather(int x, const float *point, int *candidates,
                                       const float **candidateRows, int &gathered) const {
        candidates[gathered] = x;
        candidateRows[gathered] = point;
        __builtin_prefetch(point);
        __builtin_prefetch(point + m_index.pointFloats() - 1);
        ++gathered;
    }

    // Weighs the chunk's rows, then processes them in scan order; true ends the query.
    template <class Metric>
    [[gnu::always_inline]] bool weighGathered(const Metric &metric, const int *candidates,
                                              const float *const *candidateRows, int gathered,
                                              double *distances, double gap) {
        for (int j = 0; j < gathered; ++j)
            distances[j] = metric(candidateRows[j]);
        m_distanceCalls += gathered;
        return processRun(
            metric, distances, gathered, gap, [&](int j) { return candidates[j]; },
            [&](int j) { return candidateRows[j]; });
    }

    // scanRun from the row window when every row met is a candidate (no excluded row, no
    // higher-index option): the run's values are computed in one pass over contiguous points,
    // then processed in scan order; a row's number is read only when it is needed.
    template <class Metric>
    bool scanWindowRun(const Metric &metric, const int *ordered, int first, int count, int step,
                       double gap) {
        NeighbourQuery &q = m_query;
        const int low = step > 0 ? first : first - count + 1;
        q.coverWindow(0, low, low + count);
        using Value = typename Metric::Value;
        Value distances[kRun]; // distances[i] belongs to position low + i
        const int stride = m_index.pointFloats();
        const int slot = low % q.m_windowCapacity;
        const int inFirstPart = std::min(count, q.m_windowCapacity - slot);
        metric.block(q.m_window + std::size_t(slot) * stride, stride, inFirstPart, distances);
        if (inFirstPart < count)
            metric.block(q.m_window, stride, count - inFirstPart, distances + inFirstPart);
        m_distanceCalls += count;

        if constexpr (!std::is_same_v<Metric, EarthMetric>) {
            if (m_minimumDistance < 0) {
                const auto rowOf = [&](int i) { return ordered[low + i]; };
                EveryRowWeighed rows{count};
                return step > 0 ? processAllEvaluated<false>(distances, count, rowOf, rows, gap)
                                : processAllEvaluated<true>(distances, count, rowOf, rows, gap);
            }
        }
        // In the order of meeting: the j-th row met is at position first + j × step.
        if (step < 0)
            std::reverse(distances, distances + count);
        return processRun(
            metric, distances, count, gap, [&](int j) { return ordered[first + j * step]; },
            [&](int j) {
                const int position = first + j * step;
                return q.m_window + std::size_t(position % q.m_windowCapacity) * stride;
            });
    }

    // Candidate processing when no distance can be at or below the minimum distance (it is
    // negative, and distances are not): every row met counts as evaluated, so the loop only
    // looks for the next row that enters the results, up to the candidate limit. distances[i]
    // belongs to row rowOf(i); Downward meets them from the last. weighed tells which of them
    // count (EveryRowWeighed, or UnmetRowsWeighed for windowed runs over several axes).
    template <bool Downward, class Value, class RowOf, class Weighed>
    [[gnu::always_inline]] bool processAllEvaluated(const Value *distances, int count,
                                                    const RowOf &rowOf, Weighed &weighed,
                                                    double gap) {
        const int limit = m_index.candidateLimit();
        Value threshold = thresholdOf<Value>(m_distances[m_c]);
        int done = 0; // rows met so far in this run
        while (done < count) {
            // The row met as number end - 1 is the last one the limit lets through.
            const int end = weighed.after(done, limit - m_evaluated);
            int j; // the next row met that enters the results, in order of meeting
            if (Downward)
                j = count - 1 - lastBelow(distances, count - end, count - done, threshold);
            else
                j = firstBelow(distances, done, end, threshold);
            if (j == end) {
                m_evaluated += weighed.among(done, end);
                return m_evaluated >= limit;
            }
            const int i = Downward ? count - 1 - j : j;
            m_evaluated += weighed.among(done, j + 1);
            insert(rowOf(i), distances[i]);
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
    // highest is the axis's highestRows() when the query refuses lower rows (else null): such a
    // query walks the run a word at a time (scanRunAbove).
    template <class Metric, class Run>
    int scanRun(const Metric &metric, int axis, const int *ordered, const int *highest, Run run,
                double gap) {
        if constexpr (Run::kConsecutive) {
            if (m_windowedAxes)
                return scanWindowedRun(metric, axis, ordered, highest, run, gap);
            if (m_query.m_window && !m_checkExcluded && !m_higherIndexOnly)
                return scanWindowRun(metric, ordered, run.first(), run.count(), run.step(), gap)
                           ? kQueryEnded
                           : run.after();
        }
        RowSource source(m_query, run);
        if (highest)
            return scanRunAbove(metric, ordered, highest, run, source, gap);
        int candidates[kChunk];
        const float *candidateRows[kChunk];
        double distances[kChunk];
        while (run.more()) {
            int gathered = 0;
            for (; run.more() && gathered < kChunk; run.advance(), source.advance()) {
                const int x = ordered[run.position()];
                if (admit(x))
                    gather(x, source.row(x), candidates, candidateRows, gathered);
            }
            if (weighGathered(metric, candidates, candidateRows, gathered, distances, gap))
                return kQueryEnded;
        }
        return run.after();
    }

    // scanRun for a query that refuses lower rows: a word of 64 positions at a time, passed over
    // whole when its highest row is not above the query row, else the rows above it among the
    // run's positions found side by side, then met one by one in the walk's order. The same rows
    // in the same order as the walk by steps, with no test per lower row.
    template <class Metric, class Run>
    int scanRunAbove(const Metric &metric, const int *ordered, const int *highest, Run run,
                     const RowSource &source, double gap) {
        const int positions = m_index.rowCount(); // the length of every axis's ordered rows
        const bool ended = scanWords(
            metric, ordered, run, gap,
            [&](int word, int base, std::uint64_t members) {
                return highest[word] > m_r ? members & rowsAbove(ordered, base, positions, m_r) : 0;
            },
            [&](int x) { return admitAbove(x); },
            [&](int position, int x) { return source.rowAt(position, x); });
        return ended ? kQueryEnded : run.after();
    }

    // The walk of a run a word of 64 positions at a time: wordRows(word, base, members) keeps
    // those of the word's positions to meet, found side by side, which are then met one by one in
    // the walk's order, admitted by admitRow(x) and weighed in chunks, their points at
    // pointAt(position, x). Whether the query ended; run is walked to its end unless it did.
    template <class Metric, class Run, class WordRows, class AdmitRow, class PointAt>
    bool scanWords(const Metric &metric, const int *ordered, Run &run, double gap,
                   const WordRows &wordRows, const AdmitRow &admitRow, const PointAt &pointAt) {
        int candidates[kChunk];
        const float *candidateRows[kChunk];
        double distances[kChunk];
        std::uint64_t pending = 0; // the rows still to meet in the word at base
        int base = 0;
        for (;;) {
            int gathered = 0;
            while (gathered < kChunk) {
                if (pending == 0) {
                    if (!run.more())
                        break;
                    const int word = run.position() >> 6;
                    base = word << 6;
                    pending = wordRows(word, base, run.takeWord());
                    continue;
                }
                const int bit
                    = Run::kStep > 0 ? __builtin_ctzll(pending) : 63 - __builtin_clzll(pending);
                pending &= ~(std::uint64_t(1) << bit);
                const int x = ordered[base + bit];
                if (!admitRow(x))
                    continue;
                gather(x, pointAt(base + bit, x), candidates, candidateRows, gathered);
            }
            if (gathered == 0)
                return false;
            if (weighGathered(metric, candidates, candidateRows, gathered, distances, gap))
                return true;
        }
    }

    // scanRun over several axes with row windows: the run's points, and the rows' positions on the
    // other axes, come from the axis's window. A row met on another axis already is passed over,
    // as the visited list passes over it without windows, so the same rows are weighed in the
    // same order.
    template <class Metric, int Step>
    int scanWindowedRun(const Metric &metric, int axis, const int *ordered, const int *highest,
                        ConsecutiveRun<Step> run, double gap) {
        const int count = run.count();
        if (count <= 0)
            return run.after();
        const int low = Step > 0 ? run.first() : run.first() - count + 1;
        m_query.coverWindow(axis, low, low + count);
        const bool ended = m_checkExcluded || m_higherIndexOnly
                               ? scanWindowedWords(metric, axis, ordered, highest, run, gap)
                               : weighWindowedRun<Step>(metric, axis, ordered, low, count, gap);
        return ended ? kQueryEnded : run.after();
    }

    // A windowed run of which every row not met yet is a candidate: the values of all its rows
    // in one pass over contiguous points, those of the rows met on another axis replaced by a
    // value that candidate processing passes over uncounted, then candidate processing.
    template <int Step, class Metric>
    bool weighWindowedRun(const Metric &metric, int axis, const int *ordered, int low, int count,
                          double gap) {
        NeighbourQuery &q = m_query;
        using Value = typename Metric::Value;
        // The Earth's chords are weighed in double precision, as without windows.
        using Weighed = std::conditional_t<std::is_same_v<Metric, EarthMetric>, double, Value>;
        Value values[kRun]; // values[i] belongs to position low + i
        const int stride = m_index.pointFloats();
        const int slot = q.windowSlot(low);
        const int inFirstPart = std::min(count, q.m_windowCapacity - slot);
        metric.block(q.windowPoint(axis, slot), stride, inFirstPart, values);
        if (inFirstPart < count)
            metric.block(q.windowPoint(axis, 0), stride, count - inFirstPart, values + inFirstPart);
        Weighed converted[std::is_same_v<Weighed, Value> ? 1 : kRun];
        Weighed *weighed;
        if constexpr (std::is_same_v<Weighed, Value>) {
            weighed = values;
        } else {
            std::copy(values, values + count, converted);
            weighed = converted;
        }

        // Infinity is never below a threshold, nor a chord below the Earth's; minus infinity is
        // at or below any minimum distance.
        const bool byThreshold = std::is_same_v<Metric, EarthMetric> || m_minimumDistance < 0;
        constexpr Weighed kInfinity = std::numeric_limits<Weighed>::infinity();
        std::uint64_t metBits[(kRun + 63) / 64]; // bit i for position low + i
        const int met = q.markMetOnOtherAxes(axis, low, count, weighed,
                                             byThreshold ? kInfinity : -kInfinity, metBits);
        m_distanceCalls += count - met;

        if constexpr (!std::is_same_v<Metric, EarthMetric>) {
            if (m_minimumDistance < 0) {
                constexpr bool kDownward = Step < 0;
                const auto rowOf = [&](int i) { return ordered[low + i]; };
                if (met == 0) { // as in high dimensions nearly always: every row counts
                    EveryRowWeighed rows{count};
                    return processAllEvaluated<kDownward>(weighed, count, rowOf, rows, gap);
                }
                UnmetRowsWeighed<kDownward> rows(metBits, count, met);
                return processAllEvaluated<kDownward>(weighed, count, rowOf, rows, gap);
            }
        }
        // In the order of meeting: the j-th row met is at position first + j × step.
        const int first = Step > 0 ? low : low + count - 1;
        if (Step < 0)
            std::reverse(weighed, weighed + count);
        return processRun(
            metric, weighed, count, gap, [&](int j) { return ordered[first + j * Step]; },
            [&](int j) { return q.windowPoint(axis, q.windowSlot(first + j * Step)); });
    }

    // A windowed run with rows excluded or lower rows refused: a word of 64 positions at a time,
    // the rows met on another axis (and with the higher-index option the lower rows) taken out
    // side by side, the others met one by one in the walk's order.
    template <class Metric, int Step>
    bool scanWindowedWords(const Metric &metric, int axis, const int *ordered, const int *highest,
                           ConsecutiveRun<Step> run, double gap) {
        NeighbourQuery &q = m_query;
        const int positions = m_index.rowCount(); // the length of every axis's ordered rows
        return scanWords(
            metric, ordered, run, gap,
            [&](int word, int base, std::uint64_t members) {
                std::uint64_t pending = members;
                if (highest)
                    pending = highest[word] > m_r
                                  ? pending & rowsAbove(ordered, base, positions, m_r)
                                  : 0;
                if (pending != 0) {
                    const int first = __builtin_ctzll(pending);
                    const int width = 64 - __builtin_clzll(pending) - first;
                    pending &= ~(q.metOnOtherAxes(axis, base + first, width) << first);
                }
                return pending;
            },
            [&](int x) { return admit(x); },
            [&](int position, int) { return q.windowPoint(axis, q.windowSlot(position)); });
    }

    // One axis: a lower and an upper front in local variables, gaps in double precision, compared
    // with the bound of the stop rule as several axes compare theirs.
    template <class Metric, class Axis> void scanOneAxis(const Metric &metric, const Axis &axis) {
        const int *ordered = m_index.orderedRows(0);
        const int *highest = highestRowsOf(0);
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
                lower = scanRun(metric, 0, ordered, highest, axis.template run<-1>(lower), gap);
                if (lower == kQueryEnded)
                    return;
                lowerGap = lower >= 0 ? q - values[lower] : kEmpty;
            } else {
                const double gap = upperGap;
                if (beyondBound(gap))
                    return;
                upper = scanRun(metric, 0, ordered, highest, axis.template run<+1>(upper), gap);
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
        // The query row's entries lie anywhere in every axis: the loads of all axes go out
        // before the first is used, its position first, then what lies there.
        for (int a = 0; a < axes; ++a)
            __builtin_prefetch(m_index.ranks(a) + m_r);
        for (int a = 0; a < axes; ++a) {
            const int p = m_index.ranks(a)[m_r];
            s.m_queryPositions[a] = p;
            __builtin_prefetch(m_index.projections(a) + p);
            __builtin_prefetch(m_index.orderedRows(a) + p);
        }
        for (int a = 0; a < axes; ++a) {
            const auto axis = axisOf(a);
            const float *values = m_index.projections(a);
            const int p = s.m_queryPositions[a];
            const float q = values[p];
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
        // The query row is never its own neighbour: with windows, as its own positions count as
        // scanned on every axis. A row already excluded for good (the `to` filter) must not enter
        // the visited list, whose flags are cleared at the end.
        if (m_windowedAxes) {
            for (int a = 0; a < axes; ++a)
                s.m_scannedLow[a] = s.m_scannedHigh[a] = s.m_queryPositions[a];
        } else if (!s.flagged(m_r)) {
            s.flag(m_r);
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
            const int *highest = highestRowsOf(a);
            auto scanFront = [&](auto run) {
                // A run of consecutive positions knows where its front goes next before it is
                // scanned: that position's projection, which the heap needs, loads meanwhile.
                if constexpr (decltype(run)::kConsecutive) {
                    if (run.after() >= 0)
                        __builtin_prefetch(m_index.projections(a) + run.after());
                    // Its rows count as met from now on for the runs of the other axes.
                    if (m_windowedAxes && run.count() > 0) {
                        if (run.step() > 0)
                            s.m_scannedHigh[a] = run.first() + run.count() - 1;
                        else
                            s.m_scannedLow[a] = run.first() - run.count() + 1;
                    }
                }
                return scanRun(metric, a, ordered, highest, run, gap);
            };
            const int next = up ? scanFront(axis.template run<+1>(s.m_cursors[v]))
                                : scanFront(axis.template run<-1>(s.m_cursors[v]));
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
            s.unflag(s.m_visited[i]);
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
    // Several axes, each with a row window: a row met on another axis is told by its position
    // there, read beside its point, so no row is marked.
    const bool m_windowedAxes;
    const bool m_markVisited;
    const bool m_checkExcluded; // one axis and no row excluded: no flag can be set
    const bool m_onEarth;
    const EarthChord m_earthChord;
    const GapBound m_gapBound;
    // The stop rule's gap: beyond it every row is farther than optimisticStop × the k-th
    // distance as a length.
    double m_bound = kEmpty;
    // With the Earth distance, the squared chord from which a row is farther than the k-th.
    double m_farChord = std::numeric_limits<double>::infinity();
    float m_farChordFloat = std::numeric_limits<float>::infinity();
    int m_c = 0;
    int m_evaluated = 0;
    long long m_distanceCalls = 0;
};

int findNeighbours(NeighbourQuery &query, int r, int k, int *neighbours, double *distances,
                   double minimumDistance, bool higherIndexOnly) {
    for (int i = 0; i < k; ++i)
        distances[i] = kEmpty;
    const NeighbourIndex &index = query.m_index;
    query.m_reachedLimit = false;
    if (k < 1 || r < 0 || r >= index.rowCount() || !index.isActive(r))
        return 0;
    index.applyRemovals();
    QueryScan scan(query, r, k, neighbours, distances, minimumDistance, higherIndexOnly);
    const int found = scan.run();
    query.m_reachedLimit = scan.reachedLimit();
    return found;
}

} // namespace neighbours
