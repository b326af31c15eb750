// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/nn_grouping.h"
#include "plugin/support/checked_vector.h"

#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/neighbour_lists.h"
#include "neighbours/core/neighbour_query.h"
#include "plugin/support/run_control.h"
#include "reduction/core/arc_queue.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace reduction {

namespace {

constexpr int kListNeighbours = 10;
// A re-query asks for one more than it keeps: its nearest result is dropped.
constexpr int kRequeryNeighbours = 11;
constexpr double kOptimisticStop = 0.9;
constexpr int kGroupsPerProgressLine = 10000;
// Arcs between two polls of the run: a poll is two virtual calls, a good part of an arc's time.
constexpr int kArcsPerPoll = 256;
// How many initial arcs ahead the arc pass starts loading their rows' flags and links.
constexpr std::size_t kPrefetchAhead = 24;

/// Each row's union-find link: its parent, or at a root, minus its group's size. One int a row,
/// read from anywhere in memory: the fewer bytes, the more rows stay in cache.
using GroupLinks = RandomAccessVector<int>;

bool isRoot(const GroupLinks &links, int row) { return links[row] < 0; }
int sizeOfGroup(const GroupLinks &links, int root) { return -links[root]; }

/// Root of row's group, pointing every row passed at its grandparent on the way.
int findRoot(GroupLinks &links, int row) {
    while (!isRoot(links, row)) {
        const int parent = links[row];
        if (isRoot(links, parent))
            return parent;
        links[row] = links[parent];
        row = links[row];
    }
    return row;
}

/// The row itself at a root, else its parent.
int parentOrSelf(const GroupLinks &links, int row) { return isRoot(links, row) ? row : links[row]; }

/// 100 × done / total in the general format with 2 significant digits, right-aligned in 5.
std::string percentField(long long done, int total) {
    const double percent = total > 0 ? 100.0 * done / total : 0.0;
    char text[32];
    const auto end
        = std::to_chars(text, text + sizeof text, percent, std::chars_format::general, 2);
    std::string field(text, end.ptr);
    if (field.size() < 5)
        field.insert(0, 5 - field.size(), ' ');
    return field;
}

/// Starts loading what the arc pass will read of the rows of arcs to come: their flags and links
/// lie anywhere in memory, and most arcs are initial ones, known from the start. In three steps:
/// the rows' flags far ahead; then, as rows that left never come back and most arcs meet one,
/// the links of the rows still there only; then, from those links loaded by then, their parents'
/// entries (most groups are a root and its children). A row that left asks for row 0's entries,
/// which stay in cache, in place of a branch that would go wrong half the time.
///
/// Inlined early on purpose: GCC takes a function that only prefetches for one without effect,
/// and drops its call before it would be inlined.
[[gnu::always_inline]] inline void prefetchRowsAhead(const ArcQueue &queue,
                                                     const neighbours::NeighbourIndex &index,
                                                     const GroupLinks &links,
                                                     const CheckedVector<unsigned char> &budgets) {
    if (const Arc *far = queue.initialAhead(3 * kPrefetchAhead)) {
        index.prefetchActivity(far->from);
        index.prefetchActivity(far->to);
    }
    if (const Arc *mid = queue.initialAhead(2 * kPrefetchAhead)) {
        const bool fromActive = index.isActive(mid->from);
        const int from = fromActive ? mid->from : 0;
        const int to = fromActive && index.isActive(mid->to) ? mid->to : 0;
        __builtin_prefetch(&links[from]);
        __builtin_prefetch(&budgets[from]);
        __builtin_prefetch(&links[to]);
    }
    if (const Arc *near = queue.initialAhead(kPrefetchAhead)) {
        const bool fromActive = index.isActive(near->from);
        const int from = fromActive ? parentOrSelf(links, near->from) : 0;
        const int to = fromActive && index.isActive(near->to) ? parentOrSelf(links, near->to) : 0;
        for (const int row : {from, to}) {
            index.prefetchActivity(row);
            __builtin_prefetch(&links[row]);
        }
    }
}

/// The parents of links, where every row that is its own group of one joins the lowest such row.
void parentsGatheringSingletons(const GroupLinks &links, CheckedVector<int> &parents) {
    parents.resize(links.size());
    int gathering = -1;
    for (int r = 0; r < static_cast<int>(links.size()); ++r) {
        parents[r] = parentOrSelf(links, r);
        if (!isRoot(links, r) || sizeOfGroup(links, r) != 1)
            continue;
        if (gathering < 0)
            gathering = r;
        else
            parents[r] = gathering;
    }
}

} // namespace

ArcArray arcsFromLists(const neighbours::NeighbourLists &lists) {
    ArcArray arcs;
    arcs.reserve(static_cast<std::size_t>(lists.rowCount) * lists.k);
    for (int r = lists.rowCount - 1; r >= 0; --r) {
        for (int j = lists.counts[r] - 1; j >= 0; --j)
            arcs.push_back({static_cast<float>(lists.distances[r][j]), r, lists.neighbours[r][j]});
    }
    return arcs;
}

Outcome joinAlongArcs(int n, ArcArray arcs, CheckedVector<unsigned char> budgets,
                      neighbours::NeighbourIndex &index, int groupSize, int threadCount,
                      RunControl &run, JoinedGroups &groups) {
    const bool squaredDistances = index.distance().writesSquareRoot();
    GroupLinks links(static_cast<std::size_t>(n), -1); // every row a group of one
    groups.potential = 0.0;
    groups.completeGroups = 0;

    neighbours::NeighbourQuery query(index);
    ArcQueue queue(std::move(arcs), threadCount);
    const int nArcs = queue.initialCount();
    int found[kRequeryNeighbours];
    double foundDistances[kRequeryNeighbours];
    Arc fresh[kRequeryNeighbours];
    Outcome outcome = Outcome::Completed;

    // Below 2 rows a group can never take a second row: every row stays alone.
    int arcsToPoll = 0; // the first arc polls, so that a stopped run takes none
    while (groupSize >= 2 && !queue.empty()) {
        if (arcsToPoll-- == 0) {
            arcsToPoll = kArcsPerPoll - 1;
            run.setCompletion(10);
            if (!run.running()) {
                outcome = Outcome::Stopped;
                break;
            }
        }
        prefetchRowsAhead(queue, index, links, budgets);
        const long long position = queue.position();
        const Arc arc = queue.pop();
        const int f = arc.from;
        const int t = arc.to;
        bool refused = true;
        if (index.isActive(f) && index.isActive(t)) {
            const int rootF = findRoot(links, f);
            const int rootT = findRoot(links, t);
            long long joinedSize
                = static_cast<long long>(sizeOfGroup(links, rootF)) + sizeOfGroup(links, rootT);
            // A row under a complete group's root is left over from that group: it leaves too.
            const bool rootsActive = index.isActive(rootF) && index.isActive(rootT);
            if (!index.isActive(rootF)) {
                index.deactivate(f);
                joinedSize = INT_MAX;
            }
            if (!index.isActive(rootT)) {
                index.deactivate(t);
                joinedSize = INT_MAX;
            }
            if (rootsActive && rootF == rootT) {
                refused = false; // already one group: joining it with itself would lose its size
            } else if (joinedSize <= groupSize) {
                links[rootT] = rootF;
                links[rootF] = -static_cast<int>(joinedSize);
                groups.potential += squaredDistances ? std::sqrt(arc.distance) : arc.distance;
                if (joinedSize == groupSize) {
                    ++groups.completeGroups;
                    if (groups.completeGroups % kGroupsPerProgressLine == 0) {
                        run.log(kLogInformation,
                                "   Groups " + std::to_string(groups.completeGroups) + "/"
                                    + std::to_string(n / groupSize)
                                    + " created - Potential: " + logNumber(groups.potential)
                                    + " - Processed Arcs: " + percentField(position, nArcs) + " %");
                    }
                    // The group's other rows leave when an arc next reaches them.
                    index.deactivate(f);
                    index.deactivate(rootF);
                    index.deactivate(t);
                    index.deactivate(rootT);
                }
                refused = false;
            }
        }
        if (refused && index.isActive(f)) {
            const int rootF = findRoot(links, f);
            if (!index.isActive(rootF)) {
                index.deactivate(f);
            } else if (--budgets[f] == 0) {
                // As many arcs of f were refused as it had neighbours: give it the next ones.
                const int count = neighbours::findNeighbours(query, f, kRequeryNeighbours, found,
                                                             foundDistances, arc.distance, true);
                // The nearest is dropped. A distance just above the arc's that rounds to the
                // same float would be found again by every later query of f: it could be
                // refused forever, so it is dropped too.
                int kept = 0;
                for (int i = 1; i < count; ++i) {
                    const float distance = static_cast<float>(foundDistances[i]);
                    if (distance > arc.distance)
                        fresh[kept++] = Arc{distance, f, found[i]};
                }
                queue.addFound(fresh, kept);
                // The arcs added; a query that found nothing gives -1 modulo 256, 255.
                budgets[f] = static_cast<unsigned char>(count > 0 ? kept : -1);
            }
        }
        if (index.activeCount() <= groupSize)
            break;
    }
    parentsGatheringSingletons(links, groups.parents);
    return outcome;
}

CheckedVector<int> numberGroups(const CheckedVector<int> &parents) {
    const int n = static_cast<int>(parents.size());
    CheckedVector<int> segments(static_cast<std::size_t>(n), -1);
    int next = 0;
    for (int r = 0; r < n; ++r) {
        if (parents[r] == r)
            segments[r] = next++;
    }
    for (int r = 0; r < n; ++r) {
        int root = r;
        while (parents[root] != root)
            root = parents[root];
        segments[r] = segments[root];
    }
    return segments;
}

Outcome regroupRows(const FloatRows &rows, const GroupingSettings &settings, RunControl &run,
                    CheckedVector<int> &segments, JoinedGroups &groups) {
    const int n = rows.count;
    neighbours::NeighbourIndex index(rows.variableCount, n, rows.rows, settings.axisCount,
                                     settings.maxNeighbour, settings.distance, kOptimisticStop,
                                     &run, settings.threadCount);
    neighbours::NeighbourListSettings listSettings;
    listSettings.k = kListNeighbours;
    listSettings.higherIndexOnly = true;
    listSettings.threadCount = settings.threadCount;
    neighbours::NeighbourLists lists;
    neighbours::computeNeighbourLists(index, listSettings, run, lists);
    if (!run.running()) {
        neighbours::freeNeighbourLists(lists);
        return Outcome::Stopped;
    }
    ArcArray arcs = arcsFromLists(lists);
    CheckedVector<unsigned char> budgets(lists.counts, lists.counts + n);
    neighbours::freeNeighbourLists(lists); // the arcs hold all that is needed of them

    // Most rows leave the index as their groups complete: moving the later entries of every axis
    // for each would cost O(n² × M) in all.
    index.keepRemovedRowsInPlace();
    const Outcome outcome = joinAlongArcs(n, std::move(arcs), std::move(budgets), index,
                                          settings.groupSize, settings.threadCount, run, groups);
    run.log(kLogInformation, "Potential=" + logNumber(groups.potential)
                                 + " - Mean Error=" + logNumber(groups.potential / n));
    if (outcome == Outcome::Stopped || !run.running())
        return Outcome::Stopped;
    segments = numberGroups(groups.parents);
    return Outcome::Completed;
}

} // namespace reduction
