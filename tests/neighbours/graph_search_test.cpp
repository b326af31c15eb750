// SPDX-License-Identifier: LicenseRef-Koralith
// The graph search against a linear scan: its recall on uniform and clustered rows under every
// distance it serves, the filters and the minimum distance, the written distances, the same lists
// for every thread count, stops, and the memory it is refused on.
#include "neighbours/core/graph_search.h"
#include "plugin/support/random.h"
#include "tests/neighbours/point_sets.h"
#include "tests/support/counted_allocations.h"
#include "tests/support/recording_run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace neighbours;
using neighbours_test::clusteredRows;
using neighbours_test::gridRows;
using neighbours_test::uniformRows;
using test_support::CountedAllocations;
using test_support::RowMatrix;

namespace {

using SearchRun = test_support::RecordingRunControl;

struct Lists {
    NeighbourLists lists;
    Lists() = default;
    Lists(const Lists &) = delete;
    Lists &operator=(const Lists &) = delete;
    ~Lists() { freeNeighbourLists(lists); }
};

void search(const RowMatrix &m, const Distance &distance, const NeighbourListSettings &settings,
            RunControl &run, Lists &out, unsigned seed = 7) {
    seedRandom(seed);
    computeGraphNeighbourLists(m.rows(), m.rowCount(), m.variableCount(), distance, settings, run,
                               out.lists);
}

// Each searched row's true neighbours by a scan of every candidate: the k-th distance (the
// distance's own value) and how many there are.
struct Truth {
    std::vector<double> kth;
    std::vector<int> count;
};

Truth linearScan(const RowMatrix &m, const Distance &distance, const NeighbourListSettings &s) {
    Truth truth{std::vector<double>(std::size_t(m.rowCount()), HUGE_VAL),
                std::vector<int>(std::size_t(m.rowCount()), 0)};
    for (int i = 0; i < m.rowCount(); ++i) {
        if (s.from && !s.from->selected(i))
            continue;
        std::vector<double> all;
        for (int x = 0; x < m.rowCount(); ++x) {
            if (x == i || (s.to && !s.to->selected(x)))
                continue;
            const double d = distance.function()(m.variableCount(), m.row(x), m.row(i));
            if (d > s.minimumDistance)
                all.push_back(d);
        }
        const int count = std::min(s.k, int(all.size()));
        std::nth_element(all.begin(), all.begin() + std::max(count - 1, 0), all.end());
        truth.count[std::size_t(i)] = count;
        if (count > 0)
            truth.kth[std::size_t(i)] = all[std::size_t(count - 1)];
    }
    return truth;
}

// Checks every row's list for what holds whatever the recall: nearest first by (distance, row),
// only allowed rows, each distance the function's own bits, none for rows that get none; and
// returns the share of the true neighbours found (rows at the k-th distance count as found).
double checkedRecall(const RowMatrix &m, const Distance &distance, const NeighbourListSettings &s,
                     const NeighbourLists &lists) {
    const Truth truth = linearScan(m, distance, s);
    long long found = 0, wanted = 0;
    for (int i = 0; i < m.rowCount(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const int count = lists.counts[i];
        wanted += truth.count[std::size_t(i)];
        if (s.from && !s.from->selected(i)) {
            EXPECT_EQ(count, 0);
            continue;
        }
        EXPECT_LE(count, truth.count[std::size_t(i)]);
        for (int j = 0; j < count; ++j) {
            const int x = lists.neighbours[i][j];
            const double own = distance.function()(m.variableCount(), m.row(x), m.row(i));
            const double written = distance.writesSquareRoot() ? std::sqrt(own) : own;
            const bool before
                = j == 0 || lists.distances[i][j - 1] < written
                  || (lists.distances[i][j - 1] == written && lists.neighbours[i][j - 1] < x);
            // One report a table: a wrong list is wrong at every row.
            if (x == i || (s.to && !s.to->selected(x)) || !(own > s.minimumDistance)) {
                ADD_FAILURE() << "neighbour " << x << " of row " << i << " is not allowed";
                return 0;
            }
            if (std::memcmp(&written, &lists.distances[i][j], sizeof written) != 0 || !before) {
                ADD_FAILURE() << "neighbour " << j << " of row " << i
                              << ": not the distance's bits, or out of order";
                return 0;
            }
            found += own <= truth.kth[std::size_t(i)];
        }
    }
    return wanted > 0 ? double(found) / double(wanted) : 1.0;
}

void fill(RowFlags &flags, int n, int every, int offset) {
    for (int i = 0; i < n; ++i)
        flags.append((i + offset) % every != 0 ? 1 : 0);
}

} // namespace

TEST(GraphSearch, FindsNinetyNineInAHundredOfTheTrueNeighbours) {
    const struct {
        const char *name;
        RowMatrix rows;
        int definition;
        int k;
    } cases[] = {
        {"uniform, L2", uniformRows(4000, 16, 1), 0, 10},
        {"clusters, L2", clusteredRows(4000, 24, 16, 2), 0, 10},
        {"uniform, L1", uniformRows(3000, 12, 3), 1, 10},
        {"clusters, first mixture", clusteredRows(3000, 16, 16, 4), 2, 5},
        {"uniform, second mixture", uniformRows(3000, 8, 5), 3, 10},
        // A graph of every candidate: the search is then exact.
        {"fewer rows than neighbours", uniformRows(12, 6, 6), 0, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Distance distance = Distance::ofDefinition(c.definition);
        NeighbourListSettings settings;
        settings.k = c.k;
        settings.threadCount = 4;
        SearchRun run;
        Lists out;
        search(c.rows, distance, settings, run, out);
        EXPECT_GE(checkedRecall(c.rows, distance, settings, out.lists), 0.99);
        EXPECT_EQ(out.lists.searchedRows, c.rows.rowCount());
    }
}

// Rows on a grid tie and repeat: the filters, the minimum distance (0 leaves the twins out) and
// rows that are searched but are no candidates, which start from the trees' leaves.
TEST(GraphSearch, KeepsTheFiltersAndTheMinimumDistance) {
    const RowMatrix rows = gridRows(3000, 10, 8, 4);
    const struct {
        const char *name;
        int fromEvery, toEvery;
        double minimumDistance;
        int definition;
    } cases[] = {
        {"from and to apart", 3, 4, -1, 0},
        {"minimum distance 0", 0, 0, 0, 1},
        {"to only, with twins left out", 0, 2, 0, 2},
        {"from, minimum distance 2.5", 5, 0, 2.5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RowFlags from, to;
        NeighbourListSettings settings;
        settings.k = 8;
        settings.threadCount = 3;
        settings.minimumDistance = c.minimumDistance;
        if (c.fromEvery > 0) {
            fill(from, rows.rowCount(), c.fromEvery, 0);
            settings.from = &from;
        }
        if (c.toEvery > 0) {
            fill(to, rows.rowCount(), c.toEvery, 1);
            settings.to = &to;
        }
        const Distance distance = Distance::ofDefinition(c.definition);
        SearchRun run;
        Lists out;
        search(rows, distance, settings, run, out);
        EXPECT_GE(checkedRecall(rows, distance, settings, out.lists), 0.99);
    }
}

TEST(GraphSearch, GivesTheSameListsForEveryThreadCount) {
    const RowMatrix rows = clusteredRows(6000, 20, 8, 9);
    RowFlags to;
    fill(to, rows.rowCount(), 7, 0);
    NeighbourListSettings settings;
    settings.k = 10;
    settings.to = &to;
    settings.threadCount = 1;
    SearchRun oneRun;
    Lists one;
    search(rows, Distance::l2Squared(), settings, oneRun, one);
    for (int threads : {2, 5, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        settings.threadCount = threads;
        SearchRun run;
        Lists other;
        search(rows, Distance::l2Squared(), settings, run, other);
        EXPECT_EQ(run.lines, oneRun.lines); // the graph's line and the potential too
        for (int i = 0; i < rows.rowCount(); ++i) {
            ASSERT_EQ(other.lists.counts[i], one.lists.counts[i]) << "row " << i;
            const std::size_t bytes = one.lists.counts[i];
            ASSERT_EQ(std::memcmp(other.lists.neighbours[i], one.lists.neighbours[i],
                                  bytes * sizeof(int)),
                      0)
                << "row " << i;
            ASSERT_EQ(std::memcmp(other.lists.distances[i], one.lists.distances[i],
                                  bytes * sizeof(double)),
                      0)
                << "row " << i;
        }
    }
    // Another seed draws another graph: still as good, not the same one.
    SearchRun run;
    Lists reseeded;
    settings.threadCount = 4;
    search(rows, Distance::l2Squared(), settings, run, reseeded, 8);
    EXPECT_GE(checkedRecall(rows, Distance::l2Squared(), settings, reseeded.lists), 0.99);
}

// A stop in the build or in the search ends the search soon: the rows it has not searched keep
// no neighbours, and those it has searched keep whole lists. The search polls once a row, after
// the build's polls.
TEST(GraphSearch, StopsInTheBuildAndInTheSearch) {
    const RowMatrix rows = uniformRows(20000, 16, 11);
    NeighbourListSettings settings;
    settings.k = 5;
    settings.threadCount = 4;
    SearchRun whole;
    {
        Lists out;
        search(rows, Distance::l1(), settings, whole, out);
    }
    const long long buildPolls = whole.pollsMade() - rows.rowCount();
    ASSERT_GT(buildPolls, 0);
    const struct {
        const char *name;
        long long polls;
        bool searches;
    } cases[] = {
        {"at once", 0, false},
        {"in the build", buildPolls / 2, false},
        {"in the search", buildPolls + 500, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SearchRun run(c.polls);
        Lists out;
        search(rows, Distance::l1(), settings, run, out);
        int searched = 0;
        for (int i = 0; i < rows.rowCount(); ++i) {
            searched += out.lists.counts[i] != 0;
            EXPECT_TRUE(out.lists.counts[i] == 0 || out.lists.counts[i] == 5);
        }
        EXPECT_EQ(searched > 0, c.searches);
        EXPECT_LT(searched, rows.rowCount() / 2);
    }
}

// The estimate is what a run is refused on: it must cover the blocks the search holds at its
// peak, the graph grown or not.
TEST(GraphSearchBytes, CoverWhatTheSearchAllocates) {
    const struct {
        const char *name;
        RowMatrix rows;
        int k;
        int threads;
    } cases[] = {
        {"few dimensions, no growth", clusteredRows(20000, 4, 16, 12), 10, 1},
        {"many dimensions, grown", uniformRows(20000, 32, 13), 10, 4},
        {"many neighbours", uniformRows(5000, 8, 14), 60, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NeighbourListSettings settings;
        settings.k = c.k;
        settings.threadCount = c.threads;
        const CountedAllocations counted;
        {
            SearchRun run;
            Lists out;
            search(c.rows, Distance::l2Squared(), settings, run, out);
        }
        EXPECT_EQ(counted.heldBytes(), 0u);
        const double peak = double(counted.peakBytes());
        const double estimate = graphSearchBytes(c.rows.rowCount(), c.k, c.threads);
        EXPECT_GE(estimate, peak);
        EXPECT_LE(estimate, 3 * peak);
    }
}
