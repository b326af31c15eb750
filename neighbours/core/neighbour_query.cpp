// SPDX-License-Identifier: LicenseRef-Koralith
// The single-row query: a best-first scan outward along the projections in runs of 500 rows.
#include "neighbour_index.h"

#include "earth_distance_batch.h"
#include "kernel_memory.h"
#include "l2_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace neighbours {

namespace {

constexpr double kEmpty = 1e300;
// One heap operation (or one gap test) serves this many rows along a projection.
constexpr int kRun = 500;

// The distances the scan computes, as small function objects so that the per-candidate call is
// inlined where the definition allows. Each gives f(row x, query row), in that argument order.
struct L2Metric {
    double operator()(const float *x) const { return detail::l2SquaredLanes(nVariables, x, query); }
    int nVariables;
    const float *query;
};

struct AnyMetric {
    double operator()(const float *x) const { return distance(nVariables, x, query); }
    DistanceFunction distance;
    int nVariables;
    const float *query;
};

} // namespace

NeighbourQuery::NeighbourQuery(const NeighbourIndex &index) : m_index(index) {
    const std::size_t n = std::size_t(index.rowCount());
    const std::size_t axes = std::size_t(index.axisCount());
    m_visited = static_cast<int *>(allocateKernelMemory(n * (sizeof(int) + 1)));
    m_excluded = reinterpret_cast<unsigned char *>(m_visited + n);
    std::memset(m_excluded, 0, n);

    m_heapKeys = static_cast<float *>(allocateKernelMemory(axes * 32));
    m_heapValues = reinterpret_cast<int *>(m_heapKeys + 2 * axes);
    m_queryProjections = reinterpret_cast<float *>(m_heapValues + 2 * axes);
    m_queryPositions = reinterpret_cast<int *>(m_queryProjections + axes);
    m_cursors = m_queryPositions + axes;
}

NeighbourQuery::~NeighbourQuery() {
    std::free(m_heapKeys);
    std::free(m_visited);
}

/// One call of findNeighbours: the result slots, the bound, the counters and the scans.
class QueryScan {
public:
    QueryScan(NeighbourQuery &query, int r, int k, int *neighbours, double *distances,
              double minimumDistance, bool higherIndexOnly)
        : m_query(query), m_index(query.m_index), m_r(r), m_k(k), m_neighbours(neighbours),
          m_distances(distances), m_minimumDistance(minimumDistance),
          m_higherIndexOnly(higherIndexOnly), m_markVisited(m_index.axisCount() >= 2),
          m_squaredBound(m_index.distance() == distanceL2Squared) {}

    int run() {
        const DistanceFunction f = m_index.distance();
        const float *query = m_index.rows()[m_r];
        const int nVariables = m_index.variableCount();
        if (f == distanceL2Squared)
            scanAll(L2Metric{nVariables, query});
        else if (f == distanceEarthKm && earthDistanceBatchIsVectorised())
            scanAll(EarthMetric{query});
        else
            scanAll(AnyMetric{f, nVariables, query});
        m_query.m_distanceEvaluations += m_distanceCalls;
        return m_distances[m_c] < kEmpty ? m_c + 1 : m_c;
    }

private:
    // Earth distances are computed many at a time with SIMD as a filter; a candidate whose
    // vectorised value may decide a comparison differently from the exact one is recomputed with
    // distanceEarthKm, so results are those of the scalar function bit for bit.
    struct EarthMetric {
        const float *query;
    };

    template <class Metric> void scanAll(const Metric &metric) {
        if (m_index.axisCount() == 1)
            scanOneAxis(metric);
        else
            scanAxes(metric);
    }

    // Candidate processing after the distance of row x is known; true ends the query.
    bool consider(int x, double d, double gap) {
        if (d <= m_minimumDistance)
            return false;
        ++m_evaluated;
        if (d < m_distances[m_c]) {
            insert(x, d);
            if (gap > m_bound)
                return true;
        }
        return m_evaluated >= m_index.candidateLimit();
    }

    // Places d after every slot at a distance <= d (earlier candidates at the same distance stay
    // first), dropping the k-th when all slots are full.
    void insert(int x, double d) {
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

    // Steps before the distance: excluded rows are passed over, visited ones marked (several
    // axes meet a row more than once), lower rows skipped with the higher-index option (no
    // distance is needed to refuse them).
    bool admit(int x) {
        if (m_query.m_excluded[x])
            return false;
        if (m_markVisited) {
            m_query.m_excluded[x] = 1;
            m_query.m_visited[m_query.m_visitedCount++] = x;
        }
        return !(m_higherIndexOnly && x <= m_r);
    }

    // Scans count positions of ordered from first, step +1 or -1; true ends the query.
    template <class Metric>
    bool scanRun(const Metric &metric, const int *ordered, int first, int count, int step,
                 double gap) {
        const float *const *rows = m_index.rows();
        for (int i = 0, pos = first; i < count; ++i, pos += step) {
            const int x = ordered[pos];
            if (!admit(x))
                continue;
            ++m_distanceCalls;
            if (consider(x, metric(rows[x]), gap))
                return true;
        }
        return false;
    }

    bool scanRun(const EarthMetric &metric, const int *ordered, int first, int count, int step,
                 double gap) {
        constexpr int kChunk = 64; // small, so that a query ending mid-run wastes little
        const float *const *rows = m_index.rows();
        int candidates[kChunk];
        const float *candidateRows[kChunk];
        double approximate[kChunk];
        int i = 0;
        int pos = first;
        while (i < count) {
            int gathered = 0;
            for (; i < count && gathered < kChunk; ++i, pos += step) {
                const int x = ordered[pos];
                if (!admit(x))
                    continue;
                candidates[gathered] = x;
                candidateRows[gathered] = rows[x];
                ++gathered;
            }
            distanceEarthKmBatch(candidateRows, gathered, metric.query, approximate);
            m_distanceCalls += gathered;
            for (int j = 0; j < gathered; ++j) {
                const double approx = approximate[j];
                double d = 0;
                bool exact = false;
                const int aboveMinimum = compare(approx, m_minimumDistance);
                if (aboveMinimum == kUnsure) {
                    d = distanceEarthKm(2, candidateRows[j], metric.query);
                    exact = true;
                    if (d <= m_minimumDistance)
                        continue;
                } else if (aboveMinimum == kBelow) {
                    continue;
                }
                ++m_evaluated;
                if (exact || compare(approx, m_distances[m_c]) != kAbove) {
                    if (!exact)
                        d = distanceEarthKm(2, candidateRows[j], metric.query);
                    if (d < m_distances[m_c]) {
                        insert(candidates[j], d);
                        if (gap > m_bound)
                            return true;
                    }
                }
                if (m_evaluated >= m_index.candidateLimit())
                    return true;
            }
        }
        return false;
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
    template <class Metric> void scanOneAxis(const Metric &metric) {
        const int *ordered = m_index.orderedRows(0);
        const float *values = m_index.projections(0);
        const int active = m_index.activeCount();
        const int p = m_index.ranks(0)[m_r];
        const double q = values[p];
        int lower = p;
        double lowerGap = p > 0 ? q - values[p - 1] : kEmpty;
        int upper = p + 1;
        double upperGap = kEmpty;
        if (upper < active)
            upperGap = values[upper] - q;
        else
            upper = active;

        for (;;) {
            if (lowerGap <= upperGap) { // ties go down
                if (lowerGap == kEmpty)
                    return;
                const double gap = lowerGap;
                if (gap > m_bound)
                    return;
                const int from = lower - 1;
                int count;
                if (lower > kRun) {
                    count = kRun;
                    lower -= kRun;
                    lowerGap = q - values[lower - 1];
                } else {
                    count = lower;
                    lowerGap = kEmpty;
                }
                if (scanRun(metric, ordered, from, count, -1, gap))
                    return;
            } else {
                const double gap = upperGap;
                if (gap > m_bound)
                    return;
                const int from = upper;
                int count;
                if (upper + kRun < active) {
                    count = kRun;
                    upper += kRun;
                    upperGap = values[upper] - q;
                } else {
                    count = active - upper;
                    upper = active;
                    upperGap = kEmpty;
                }
                if (scanRun(metric, ordered, from, count, +1, gap))
                    return;
            }
        }
    }

    // Several axes: best first over 2 × M fronts (cursor 2a scans axis a down, 2a + 1 up) kept in
    // a min-heap on their gap, in single precision.
    template <class Metric> void scanAxes(const Metric &metric) {
        NeighbourQuery &s = m_query;
        const int axes = m_index.axisCount();
        const int active = m_index.activeCount();
        s.m_heapSize = 0;
        for (int a = 0; a < axes; ++a) {
            const float *values = m_index.projections(a);
            const int p = m_index.ranks(a)[m_r];
            const float q = values[p];
            s.m_queryPositions[a] = p;
            s.m_queryProjections[a] = q;
            int u = 0;
            if (p > 0) {
                heapPush(q - values[p - 1], 2 * a);
                s.m_cursors[2 * a] = p;
                u = p + 1;
            }
            if (u < active) {
                heapPush(values[u] - q, 2 * a + 1);
                s.m_cursors[2 * a + 1] = u;
            }
        }
        // The query row is never its own neighbour. A row already excluded for good (the `to`
        // filter) must not enter the visited list, whose flags are cleared at the end.
        if (!s.m_excluded[m_r]) {
            s.m_excluded[m_r] = 1;
            s.m_visited[s.m_visitedCount++] = m_r;
        }

        while (s.m_heapSize > 0) {
            const double gap = s.m_heapKeys[0];
            if (gap > m_bound)
                break;
            const int v = s.m_heapValues[0];
            const int pos = s.m_cursors[v];
            const int a = v / 2;
            const int *ordered = m_index.orderedRows(a);
            const float *values = m_index.projections(a);
            const float q = s.m_queryProjections[a];
            bool ended;
            if (v & 1) {
                if (pos + kRun < active) {
                    s.m_cursors[v] = pos + kRun;
                    heapReplaceTop(values[pos + kRun] - q);
                    ended = scanRun(metric, ordered, pos, kRun, +1, gap);
                } else {
                    heapPopTop();
                    ended = scanRun(metric, ordered, pos, active - pos, +1, gap);
                }
            } else {
                if (pos > kRun) {
                    s.m_cursors[v] = pos - kRun;
                    heapReplaceTop(q - values[pos - kRun - 1]);
                    ended = scanRun(metric, ordered, pos - 1, kRun, -1, gap);
                } else {
                    heapPopTop();
                    ended = scanRun(metric, ordered, pos - 1, pos, -1, gap);
                }
            }
            if (ended)
                break;
        }
        for (int i = 0; i < s.m_visitedCount; ++i)
            s.m_excluded[s.m_visited[i]] = 0;
        s.m_visitedCount = 0;
    }

    // The cursor heap: root at 0 with the single child 1, position i >= 1 with children 2i and
    // 2i + 1. Ties keep the entry that is higher up, which fixes the order of equal gaps.
    void heapPush(float key, int value) {
        NeighbourQuery &s = m_query;
        int i = s.m_heapSize++;
        while (i > 0) {
            const int parent = i / 2;
            if (!(s.m_heapKeys[parent] > key))
                break;
            s.m_heapKeys[i] = s.m_heapKeys[parent];
            s.m_heapValues[i] = s.m_heapValues[parent];
            i = parent;
        }
        s.m_heapKeys[i] = key;
        s.m_heapValues[i] = value;
    }

    void heapPopTop() {
        NeighbourQuery &s = m_query;
        --s.m_heapSize;
        if (s.m_heapSize == 0)
            return;
        s.m_heapValues[0] = s.m_heapValues[s.m_heapSize];
        siftDownFromRoot(s.m_heapKeys[s.m_heapSize]);
    }

    void heapReplaceTop(float key) { siftDownFromRoot(key); }

    // Moves the root entry, with the given key, down to its place.
    void siftDownFromRoot(float key) {
        NeighbourQuery &s = m_query;
        const int value = s.m_heapValues[0];
        const int size = s.m_heapSize;
        int i = 0;
        for (;;) {
            int child = i == 0 ? 1 : 2 * i;
            if (child >= size)
                break;
            if (child + 1 < size && s.m_heapKeys[child + 1] < s.m_heapKeys[child])
                ++child;
            if (!(key > s.m_heapKeys[child]))
                break;
            s.m_heapKeys[i] = s.m_heapKeys[child];
            s.m_heapValues[i] = s.m_heapValues[child];
            i = child;
        }
        s.m_heapKeys[i] = key;
        s.m_heapValues[i] = value;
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
