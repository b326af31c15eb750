// SPDX-License-Identifier: LicenseRef-Koralith
// The links of the nearest-neighbour graph, processed from the shortest to the longest.
#pragma once

#include <vector>

namespace reduction {

/// A link between two rows; from is the lower row.
struct Arc
{
    float distance;
    int from;
    int to;
};

/// The arcs in ascending order of distance, addressed by position 0 to size() - 1. Arcs found
/// later are merged in behind the current one; to keep the array's length, the current arc and
/// those before the new one's place move one position towards the front, over arcs already
/// processed, so positions of processed arcs may become negative.
class ArcList
{
public:
    /// Takes the arcs and sorts them by ascending distance; equal distances keep their order.
    explicit ArcList(std::vector<Arc> arcs);

    int size() const { return m_size; }
    const Arc &operator[](int position) const { return m_arcs[m_front + position]; }

    /// Merges arc in behind the arc at current, which moves one place towards the front with
    /// every arc between it and the new one's place; current follows it. The place is after every
    /// arc in (current, searchEnd) at a smaller distance and before every one at a larger distance;
    /// among equal ones it is just before the last. searchEnd is size() for the first arc of a
    /// batch and, for each next one (never farther than the one before), the value this call
    /// leaves in it: the position just behind the arc inserted.
    void insertBehindCurrent(int &current, int &searchEnd, const Arc &arc);

private:
    void growFront(int needed);

    std::vector<Arc> m_arcs;
    int m_front;  // storage index of position 0
    int m_size;
};

} // namespace reduction
