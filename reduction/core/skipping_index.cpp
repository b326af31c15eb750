// SPDX-License-Identifier: LicenseRef-Koralith
#include "skipping_index.h"

#include "l2_lanes.h"
#include "neighbour_index.h"

#include <cmath>

namespace reduction {

using neighbours::DistanceFunction;
using neighbours::NeighbourIndex;

namespace {

// Marks an unfilled distance slot, an exhausted front in the one-axis scan, and the bound before k
// rows are found. It lies beyond the range of float, so it is kept in doubles and is not pushed on
// the heap, whose keys pass through float.
constexpr double kEmpty = 1e300;
constexpr int kRun = 500; // active positions scanned per heap operation, as in the kernel

// f(row x, query row), in the kernel's argument order.
struct L2Metric {
    double operator()(const float *x) const {
        return neighbours::detail::l2SquaredLanes(nVariables, x, query);
    }
    int nVariables;
    const float *query;
};

// Calls the distance through a pointer. Being a type apart from L2Metric, it gets its own instance
// of the scan templates, which leaves the squared L2 scan with a direct call.
struct AnyMetric {
    double operator()(const float *x) const { return distance(nVariables, x, query); }
    DistanceFunction distance;
    int nVariables;
    const float *query;
};

} // namespace

SkippingIndex::SkippingIndex(const NeighbourIndex &index)
    : m_index(index), m_active(static_cast<std::size_t>(index.rowCount()), 1),
      m_activeCount(index.rowCount()),
      m_visitedFlags(static_cast<std::size_t>(index.rowCount()), 0),
      m_heapKeys(2 * static_cast<std::size_t>(index.axisCount())),
      m_heapValues(2 * static_cast<std::size_t>(index.axisCount())),
      m_queryProjections(static_cast<std::size_t>(index.axisCount())),
      m_cursors(2 * static_cast<std::size_t>(index.axisCount())) {
    // A row is listed at most once a query, when its flag is set, so this capacity suffices and
    // the list does not grow during a scan.
    m_visited.reserve(static_cast<std::size_t>(index.rowCount()));
    m_axes.reserve(static_cast<std::size_t>(index.axisCount()));
    for (int a = 0; a < index.axisCount(); ++a)
        m_axes.emplace_back(index.rowCount());
}

void SkippingIndex::deactivate(int row) {
    // A second call for the same row must not lower the count again.
    if (!m_active[row])
        return;
    m_active[row] = 0;
    --m_activeCount;
    // The scans test no activity flag, they only step through these positions, so the row has to
    // leave every axis. ranks gives its position in an axis's order.
    for (int a = 0; a < m_index.axisCount(); ++a)
        m_axes[a].erase(m_index.ranks(a)[row]);
}

/// One query: the kernel's scan, with "the next position" meaning the next active one.
class SkippingScan {
public:
    // Works in the owner's flags, heap and cursors, so one index can serve only one query at a
    // time. The caller must have filled distances with kEmpty.
    SkippingScan(SkippingIndex &owner, int r, int k, int *neighbours, double *distances,
                 double minimumDistance)
        : m_owner(owner), m_index(owner.m_index), m_r(r), m_k(k), m_neighbours(neighbours),
          m_distances(distances), m_minimumDistance(minimumDistance),
          m_markVisited(m_index.axisCount() >= 2),
          m_squaredBound(m_index.distance() == neighbours::distanceL2Squared) {}

    int run() {
        const DistanceFunction f = m_index.distance();
        const float *query = m_index.rows()[m_r];
        const int nVariables = m_index.variableCount();
        if (f == neighbours::distanceL2Squared)
            scanAll(L2Metric{nVariables, query});
        else
            scanAll(AnyMetric{f, nVariables, query});
        m_owner.m_distanceEvaluations += m_distanceCalls;
        // m_c stops at k - 1, so the last slot tells a full list from one that is a row short.
        // With k = 3, two rows found leave m_c at 2 and slot 2 empty, giving 2; a third fills slot
        // 2 while m_c stays, giving 3.
        return m_distances[m_c] < kEmpty ? m_c + 1 : m_c;
    }

private:
    template <class Metric> void scanAll(const Metric &metric) {
        if (m_index.axisCount() == 1)
            scanOneAxis(metric);
        else
            scanAxes(metric);
    }

    // Takes x at distance d and returns true when the query is over: the gap has passed the bound
    // just tightened, or the candidate limit is reached. Rows at or below the minimum distance do
    // not count towards that limit.
    bool consider(int x, double d, double gap) {
        if (d <= m_minimumDistance)
            return false;
        ++m_evaluated;
        // Slot m_c is either empty or holds the kth distance, so one test covers both. A row that
        // ties with the kth is not taken.
        if (d < m_distances[m_c]) {
            insert(x, d);
            if (gap > m_bound)
                return true;
        }
        return m_evaluated >= m_index.candidateLimit();
    }

    // Insertion from slot m_c upwards. Only strictly greater distances move, so equal ones stay in
    // the order they were found; once the list is full, the old kth is overwritten.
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
            // Gaps are differences of projections, not squares, so a squared kth distance needs
            // its root first. A kth of 100 with a stop factor of 0.9 gives a bound of 9. Until k
            // rows are found the bound stays at kEmpty and no gap ends the scan.
            m_bound = m_index.optimisticStop() * (m_squaredBound ? std::sqrt(kth) : kth);
        }
    }

    bool admit(int x) {
        if (m_owner.m_visitedFlags[x])
            return false;
        // With several axes the same row is met once on each, so it is flagged even when it is not
        // a higher row. A single axis meets each row once and needs no flags.
        if (m_markVisited) {
            m_owner.m_visitedFlags[x] = 1;
            m_owner.m_visited.push_back(x);
        }
        return x > m_r; // only higher rows are wanted: no distance needed for the others
    }

    template <class Metric> bool scanRow(const Metric &metric, int x, double gap) {
        if (!admit(x))
            return false;
        ++m_distanceCalls;
        return consider(x, metric(m_index.rows()[x]), gap);
    }

    // Scans up to kRun active positions of axis upward from first (active); next receives the
    // active position after them, -1 when there is none. True when the query ended.
    template <class Metric>
    bool scanUp(const Metric &metric, int axis, int first, int &next, double gap) {
        // gap is that of the first position and serves for the whole run; it is not recomputed for
        // the rows further out. Rows that admit refuses still use up one of the kRun steps.
        const int *ordered = m_index.orderedRows(axis);
        const ActivePositions &active = m_owner.m_axes[axis];
        int pos = first;
        for (int i = 0; i < kRun && pos >= 0; ++i) {
            if (scanRow(metric, ordered[pos], gap))
                return true;
            pos = active.nextFrom(pos + 1);
        }
        next = pos;
        return false;
    }

    // Scans up to kRun active positions of axis downward from just below bound; lowest receives
    // the last position scanned and below the active position under it (-1 when there is none).
    template <class Metric>
    bool scanDown(const Metric &metric, int axis, int bound, int &lowest, int &below, double gap) {
        const int *ordered = m_index.orderedRows(axis);
        const ActivePositions &active = m_owner.m_axes[axis];
        int pos = active.previousFrom(bound - 1);
        // bound itself is excluded, as it was scanned before or is the query row. With bound 10
        // and active positions 9, 7 and 4 below it, the run ends with lowest 4 and below -1.
        lowest = bound;
        for (int i = 0; i < kRun && pos >= 0; ++i) {
            if (scanRow(metric, ordered[pos], gap))
                return true;
            lowest = pos;
            pos = active.previousFrom(pos - 1);
        }
        below = pos;
        return false;
    }

    // Two fronts move away from the query row, the nearer one first. Nothing is flagged here, so
    // it may return from any point without cleaning up.
    template <class Metric> void scanOneAxis(const Metric &metric) {
        const float *values = m_index.projections(0);
        const ActivePositions &active = m_owner.m_axes[0];
        const int p = m_index.ranks(0)[m_r];
        const double q = values[p];
        int lowerBound = p;
        const int firstBelow = active.previousFrom(p - 1);
        double lowerGap = firstBelow >= 0 ? q - values[firstBelow] : kEmpty;
        int upper = active.nextFrom(p + 1);
        double upperGap = upper >= 0 ? values[upper] - q : kEmpty;

        for (;;) {
            if (lowerGap <= upperGap) { // ties go down
                // As the lower gap is the smaller or equal one, kEmpty here means both fronts are
                // exhausted. The bound test cannot catch this while the bound is still kEmpty.
                if (lowerGap == kEmpty)
                    return;
                const double gap = lowerGap;
                if (gap > m_bound)
                    return;
                int lowest = lowerBound;
                int below = -1;
                if (scanDown(metric, 0, lowerBound, lowest, below, gap))
                    return;
                lowerBound = lowest;
                lowerGap = below >= 0 ? q - values[below] : kEmpty;
            } else {
                const double gap = upperGap;
                if (gap > m_bound)
                    return;
                int next = -1;
                if (scanUp(metric, 0, upper, next, gap))
                    return;
                upper = next;
                upperGap = next >= 0 ? values[next] - q : kEmpty;
            }
        }
    }

    // Merges the fronts of all axes through a heap keyed by gap, scanning a run from the nearest
    // front each time. Front 2a goes down axis a and 2a + 1 goes up: front 5 is the upward one of
    // axis 2.
    template <class Metric> void scanAxes(const Metric &metric) {
        SkippingIndex &s = m_owner;
        const int axes = m_index.axisCount();
        s.m_heapSize = 0;
        for (int a = 0; a < axes; ++a) {
            const float *values = m_index.projections(a);
            const ActivePositions &active = s.m_axes[a];
            const int p = m_index.ranks(a)[m_r];
            const float q = values[p];
            s.m_queryProjections[a] = q;
            // With no active row below, the upward front starts at the query row itself, as
            // the kernel's does at position 0.
            int u = p;
            const int below = active.previousFrom(p - 1);
            if (below >= 0) {
                heapPush(q - values[below], 2 * a);
                // A downward cursor is the exclusive bound of the next run, while an upward cursor
                // is the next position to scan.
                s.m_cursors[2 * a] = p;
                u = active.nextFrom(p + 1);
            }
            if (u >= 0) {
                heapPush(values[u] - q, 2 * a + 1);
                s.m_cursors[2 * a + 1] = u;
            }
        }
        // Flagged in advance because an upward front may start at the query row itself, with gap
        // 0.
        s.m_visitedFlags[m_r] = 1;
        s.m_visited.push_back(m_r);

        while (s.m_heapSize > 0) {
            const double gap = s.m_heapKeys[0];
            // The top has the smallest gap, so every other front is beyond the bound too.
            if (gap > m_bound)
                break;
            const int v = s.m_heapValues[0];
            const int pos = s.m_cursors[v];
            const int a = v / 2;
            const float *values = m_index.projections(a);
            const float q = s.m_queryProjections[a];
            // The kernel moves the front before it scans; no scan reads the heap, so moving it
            // after a scan that did not end the query leaves the same state.
            if (v & 1) {
                int next = -1;
                if (scanUp(metric, a, pos, next, gap))
                    break;
                if (next >= 0) {
                    s.m_cursors[v] = next;
                    heapReplaceTop(values[next] - q);
                } else {
                    heapPopTop();
                }
            } else {
                int lowest = pos;
                int below = -1;
                if (scanDown(metric, a, pos, lowest, below, gap))
                    break;
                if (below >= 0) {
                    s.m_cursors[v] = lowest;
                    heapReplaceTop(q - values[below]);
                } else {
                    heapPopTop();
                }
            }
        }
        // Every way out of the loop is a break, so the flags are cleared here for the next query.
        // Only the rows met are reset, not all n.
        for (int x : s.m_visited)
            s.m_visitedFlags[x] = 0;
        s.m_visited.clear();
    }

    // The kernel's cursor heap: root at 0 with the single child 1, position i >= 1 with children
    // 2i and 2i + 1; ties keep the entry that is higher up.
    void heapPush(float key, int value) {
        SkippingIndex &s = m_owner;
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
        SkippingIndex &s = m_owner;
        --s.m_heapSize;
        if (s.m_heapSize == 0)
            return;
        // siftDownFromRoot takes the value from slot 0, so the last entry's value must be put
        // there first.
        s.m_heapValues[0] = s.m_heapValues[s.m_heapSize];
        siftDownFromRoot(s.m_heapKeys[s.m_heapSize]);
    }

    // The value in slot 0 stays, so the same front sinks to the place of its new gap.
    void heapReplaceTop(float key) { siftDownFromRoot(key); }

    void siftDownFromRoot(float key) {
        SkippingIndex &s = m_owner;
        const int value = s.m_heapValues[0];
        const int size = s.m_heapSize;
        int i = 0;
        for (;;) {
            int child = i == 0 ? 1 : 2 * i;
            if (child >= size)
                break;
            // At the root this compares slot 2 with slot 1, its own parent; its key cannot be
            // smaller, so slot 1 is kept.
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

    SkippingIndex &m_owner;
    const NeighbourIndex &m_index;
    const int m_r;
    const int m_k;
    int *const m_neighbours;
    double *const m_distances;
    const double m_minimumDistance;
    const bool m_markVisited;
    const bool m_squaredBound;
    double m_bound = kEmpty;
    int m_c = 0;
    int m_evaluated = 0;
    long long m_distanceCalls = 0;
};

int SkippingIndex::findHigherNeighbours(int row, int k, int *neighbours, double *distances,
                                        double minimumDistance) {
    // Done before the checks, so a refused query also leaves its k distances at kEmpty. insert and
    // the count in run rely on this fill.
    for (int i = 0; i < k; ++i)
        distances[i] = kEmpty;
    if (k < 1 || row < 0 || row >= m_index.rowCount() || !m_active[row])
        return 0;
    return SkippingScan(*this, row, k, neighbours, distances, minimumDistance).run();
}

} // namespace reduction
