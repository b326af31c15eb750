// SPDX-License-Identifier: LicenseRef-Koralith
// The k nearest rows met so far by an exact search, ordered by distance and then by row number.
#pragma once

namespace neighbours {

/// k result slots of one query over the caller's arrays (k distances, k row numbers), kept in
/// ascending order of (distance, row): of two rows at the same distance the lower number comes
/// first, and at the k-th place too, so the result does not depend on the order in which a search
/// meets the rows. Unfilled slots hold the empty marker 1e300.
class NearestSlots {
public:
    static constexpr double kEmpty = 1e300;

    NearestSlots(int k, double *distances, int *rows)
        : m_k(k), m_distances(distances), m_rows(rows) {
        clear();
    }

    void clear() {
        m_count = 0;
        for (int i = 0; i < m_k; ++i)
            m_distances[i] = kEmpty;
    }
    int count() const { return m_count; }
    bool full() const { return m_count == m_k; }
    /// The k-th distance, or the empty marker while fewer than k are held: a row farther than this
    /// can no longer enter.
    double bound() const { return m_distances[m_k - 1]; }

    /// Takes row at distance d when it ranks before the k-th held (or fewer than k are held).
    void offer(double d, int row) {
        if (m_k == 0)
            return;
        if (full()
            && !(d < m_distances[m_k - 1] || (d == m_distances[m_k - 1] && row < m_rows[m_k - 1])))
            return;
        int at = full() ? m_k - 1 : m_count++;
        while (at > 0
               && (m_distances[at - 1] > d || (m_distances[at - 1] == d && m_rows[at - 1] > row))) {
            m_distances[at] = m_distances[at - 1];
            m_rows[at] = m_rows[at - 1];
            --at;
        }
        m_distances[at] = d;
        m_rows[at] = row;
    }

private:
    int m_k;
    double *m_distances;
    int *m_rows;
    int m_count = 0;
};

} // namespace neighbours
