// SPDX-License-Identifier: LicenseRef-Koralith
#include "tests/neighbours/reference_query.h"

#include "neighbours/core/cursor_heap.h"
#include "neighbours/core/l2_lanes.h"
#include "neighbours/core/scan_runs.h"

#include <cstring>
#include <limits>

namespace neighbours_test {

using namespace neighbours;

namespace {

// Finds the k nearest admissible rows to one row by walking outwards from it along the index's
// axes, smallest projection gap first. referenceQuery turns away unusable queries and applies
// removals before a one-use Reference scans. There scan picks the front to advance, meet filters
// and weighs each row, and insert keeps the list sorted and tightens the bound that ends the scan.
// Empty places hold 1e300, so only distances below it can enter the list.
constexpr double kEmpty = 1e300;

// The positions of an axis that hold active rows, compacted or with removed rows in place.
struct AxisPositions {
    const NeighbourIndex &index;
    int axis;

    // The first active position from p in the direction step (+1 or -1), or -1.
    int from(int p, int step) const {
        if (const ActivePositions *set = index.activePositions(axis))
            return step > 0 ? set->nextFrom(p) : set->previousFrom(p);
        // Without a set the active rows fill positions 0 to activeCount() - 1, so p itself is the
        // answer or the axis has ended, whatever the step.
        return p >= 0 && p < index.activeCount() ? p : -1;
    }
};

class Reference {
public:
    Reference(const NeighbourIndex &index, const std::vector<char> &excluded, int r, int k,
              double minimumDistance, bool higherIndexOnly)
        : m_index(index), m_excluded(excluded), m_r(r), m_k(k), m_minimum(minimumDistance),
          m_higher(higherIndexOnly), m_onEarth(index.distance().kind() == DistanceKind::EarthKm),
          m_chord(m_onEarth ? detail::EarthChord(index.rows()[r], index.largestLongitude())
                            : detail::EarthChord()),
          m_gapBound(
              index.distance().gapBound(index.variableCount(), m_chord, index.optimisticStop())),
          m_met(std::size_t(index.rowCount()), 0) {
        m_answer.rows.assign(std::size_t(k), -1);
        m_answer.distances.assign(std::size_t(k), kEmpty);
    }

    ReferenceAnswer run() {
        scan();
        // m_c stops at k - 1, so the last place tells a full list from one a row short. With k =
        // 3, two rows found leave m_c = 2 and that place empty, giving 2; a third fills it, giving
        // 3.
        const int found = m_answer.distances[std::size_t(m_c)] < kEmpty ? m_c + 1 : m_c;
        m_answer.rows.resize(std::size_t(found));
        m_answer.distances.resize(std::size_t(found));
        m_answer.reachedLimit = m_evaluated >= m_index.candidateLimit();
        return m_answer;
    }

private:
    void scan() {
        const int axes = m_index.axisCount();
        // Two fronts per axis: entry 2a goes down and 2a + 1 goes up. Each is pushed once, then
        // replaced or popped, so the heap never outgrows these arrays.
        std::vector<float> keys(2 * std::size_t(axes));
        std::vector<int> values(2 * std::size_t(axes)), cursors(2 * std::size_t(axes));
        int size = 0;
        detail::CursorHeap heap{keys.data(), values.data(), size};
        for (int a = 0; a < axes; ++a) {
            const AxisPositions axis{m_index, a};
            const float *projections = m_index.projections(a);
            const int p = m_index.ranks(a)[m_r];
            const float q = projections[p];
            int up = p; // with nothing below, the upward front starts at the query row
            const int below = axis.from(p - 1, -1);
            if (below >= 0) {
                heap.push(q - projections[below], 2 * a);
                cursors[std::size_t(2 * a)] = below;
                up = axis.from(p + 1, +1);
            }
            if (up >= 0) {
                heap.push(projections[up] - q, 2 * a + 1);
                cursors[std::size_t(2 * a + 1)] = up;
            }
        }
        // The upward front may start on the query row itself, and this mark keeps it out of its
        // own answer.
        m_met[std::size_t(m_r)] = 1;
        while (!heap.empty()) {
            const double gap = heap.topKey();
            // The smallest gap is on top, so once it exceeds the bound every other front is too
            // far as well.
            if (gap > m_bound)
                return;
            const int v = heap.topValue();
            const int a = v / 2;
            const int step = v % 2 == 1 ? +1 : -1;
            const AxisPositions axis{m_index, a};
            int position = cursors[std::size_t(v)];
            // A whole run goes by the gap of its first row; the front is keyed again only
            // afterwards, at the first position not yet scanned.
            for (int i = 0; i < detail::kRun && position >= 0; ++i) {
                if (meet(m_index.orderedRows(a)[position], gap))
                    return;
                position = axis.from(position + step, step);
            }
            if (position < 0) {
                heap.popTop();
                continue;
            }
            const float q = m_index.projections(a)[m_index.ranks(a)[m_r]];
            const float value = m_index.projections(a)[position];
            cursors[std::size_t(v)] = position;
            heap.replaceTop(step > 0 ? value - q : q - value);
        }
    }

    // Candidate processing of row x, met by a run at this gap; true ends the query.
    bool meet(int x, double gap) {
        if (m_higher && x <= m_r)
            return false;
        if ((!m_excluded.empty() && m_excluded[std::size_t(x)]) || m_met[std::size_t(x)])
            return false;
        // Marked before weighing, so a row met again on another axis is neither weighed nor
        // counted twice. A row passed over now stays out, since the k-th distance only falls.
        m_met[std::size_t(x)] = 1;
        double d;
        if (m_onEarth) {
            // A chord at or beyond the k-th distance's is a proof the row is farther: passed over
            // unweighed.
            const float *point = m_index.points()[x];
            const double chord = detail::l2SquaredLanes(4, point, m_index.points()[m_r]);
            if (!(chord < m_farChord))
                return false;
            double cosine;
            // The cosine is a double kept among floats, so its bytes are copied rather than read
            // through a cast pointer.
            std::memcpy(&cosine, point + kEarthCosine, sizeof cosine);
            const float *query = m_index.rows()[m_r];
            d = distanceEarthKmFromCosines(point + kEarthLatitude, query, cosine,
                                           latitudeCosine(query[0]));
        } else {
            d = m_index.distance()(m_index.variableCount(), m_index.rows()[x], m_index.rows()[m_r]);
        }
        if (d <= m_minimum)
            return false;
        // Only rows past the filters, the chord test and the minimum distance count towards the
        // candidate limit, whether or not they enter the list.
        ++m_evaluated;
        if (d < m_answer.distances[std::size_t(m_c)]) {
            insert(x, d);
            // The insertion may have pulled the bound below the gap this run opened with. If it
            // opened at 3 and the bound is now 2, the remaining rows and fronts lie no nearer than
            // 3.
            if (gap > m_bound)
                return true;
        }
        return m_evaluated >= m_index.candidateLimit();
    }

    void insert(int x, double d) {
        std::vector<double> &distances = m_answer.distances;
        std::vector<int> &rows = m_answer.rows;
        std::size_t j = std::size_t(m_c);
        // The strict comparison keeps equal distances in the order met. In a full list the shift
        // overwrites the former k-th row.
        while (j > 0 && distances[j - 1] > d) {
            distances[j] = distances[j - 1];
            rows[j] = rows[j - 1];
            --j;
        }
        distances[j] = d;
        rows[j] = x;
        if (m_c < m_k - 1) {
            ++m_c;
            return;
        }
        const double kth = distances[std::size_t(m_k - 1)];
        m_bound = m_gapBound.widestGap(kth);
        if (m_onEarth)
            m_farChord = m_chord.squaredChordBeyond(kth);
    }

    const NeighbourIndex &m_index;
    const std::vector<char> &m_excluded;
    const int m_r;
    const int m_k;
    const double m_minimum;
    const bool m_higher;
    const bool m_onEarth;
    // Initialised in declaration order: m_chord needs m_onEarth and m_gapBound needs m_chord, so
    // these three must stay in this sequence.
    const detail::EarthChord m_chord;
    const GapBound m_gapBound;
    std::vector<char> m_met;
    ReferenceAnswer m_answer;
    // Stays at 1e300 until k rows are held, so a short list does not end the scan early.
    double m_bound = kEmpty;
    double m_farChord = std::numeric_limits<double>::infinity();
    int m_c = 0;
    int m_evaluated = 0;
};

} // namespace

ReferenceAnswer referenceQuery(const NeighbourIndex &index, const std::vector<char> &excluded,
                               int r, int k, double minimumDistance, bool higherIndexOnly) {
    // Reference needs at least one place in its lists and a query row with a position on the axes.
    // An excluded row may still be queried.
    if (k < 1 || !index.isActive(r))
        return {};
    index.applyRemovals();
    return Reference(index, excluded, r, k, minimumDistance, higherIndexOnly).run();
}

} // namespace neighbours_test
