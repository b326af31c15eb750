// SPDX-License-Identifier: LicenseRef-Koralith
// Re-grouping rows N by N along the shortest links of a nearest-neighbour graph.
#pragma once

#include "neighbours/core/distance.h"
#include "plugin/support/checked_vector.h"
#include "reduction/core/arc_queue.h"
#include "reduction/core/float_rows.h"

class RunControl;

namespace neighbours {
class NeighbourIndex;
struct NeighbourLists;
} // namespace neighbours

namespace reduction {

struct GroupingSettings {
    int groupSize = 1;      ///< N, the rows of a complete group (reductionFactor)
    int axisCount = 10;     ///< M of the neighbour index
    int maxNeighbour = 300; ///< candidate limit of the neighbour index
    neighbours::Distance distance = neighbours::Distance::l2Squared();
    int threadCount = 1; ///< threads of the index build and the neighbour lists
};

/// The groups after the arc pass.
struct JoinedGroups {
    /// Union-find links: a row whose parent is itself is a group root. The leftover singletons
    /// all hang under the lowest of them.
    CheckedVector<int> parents;
    /// The sum of the lengths of the arcs that joined two groups ("L2" lengths as true distances).
    double potential = 0.0;
    int completeGroups = 0;
};

/// Builds the neighbour index and every row's 10 nearest higher rows, joins rows along those arcs,
/// shortest first, into groups of at most groupSize rows and gives every row its group's segment
/// (see numberGroups). The index build draws from the process generator (seeded by the caller);
/// nothing after it does. Logs through run; returns Stopped, with segments left empty, when run
/// stops.
Outcome regroupRows(const FloatRows &rows, const GroupingSettings &settings, RunControl &run,
                    CheckedVector<int> &segments, JoinedGroups &groups);

/// The arcs of neighbour lists made with the higher-index option: row r's neighbours, from the
/// last row to the first and each row's from its farthest to its nearest, lengths as floats.
ArcArray arcsFromLists(const neighbours::NeighbourLists &lists);

/// The arc pass over the n rows of index: joins the groups of an arc's rows when the joined group
/// has at most groupSize rows, takes complete groups out of index (deactivate), gives a row fresh
/// arcs from a new query with the higher-index option once as many of its arcs were refused as
/// budgets[row] says, and puts the leftover singletons together. budgets starts as every row's
/// neighbour count. Arc lengths are values of the index's distance (squared for "L2"). The groups
/// do not depend on how index removes rows (in place or not), nor on threadCount, the threads
/// that sort the arcs. Polls run before the first arc and then once per block of arcs; returns
/// Stopped when run stops inside the loop; groups is complete even then.
Outcome joinAlongArcs(int n, ArcArray arcs, CheckedVector<unsigned char> budgets,
                      neighbours::NeighbourIndex &index, int groupSize, int threadCount,
                      RunControl &run, JoinedGroups &groups);

/// Segment numbers from group roots: the roots get 0, 1, 2, ... in row order, every other row its
/// root's number.
CheckedVector<int> numberGroups(const CheckedVector<int> &parents);

} // namespace reduction
