// SPDX-License-Identifier: LicenseRef-Koralith
// The parallel lists: filters, square roots, log lines, stops and independence of thread count.
#include "neighbours/core/neighbour_lists.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"
#include "tests/neighbours/point_sets.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using namespace neighbours;
using neighbours_test::uniformRows;
using test_support::RowMatrix;

namespace {

// Runs the parallel neighbour search on generated or hand-set rows and compares its lists, log
// lines and completion value with expected results or with single queries. RecordingRun plays the
// run control: it answers whether to go on and keeps what the search reports. ListsRun seeds,
// builds an index and searches in its constructor, so a test only reads the lists and the recorded
// lines afterwards. Two tests set up the index and search themselves, one to query the same index
// again, the other to stop the run beforehand.
class RecordingRun : public RunControl {
public:
    bool running() const override { return m_running.load(); }
    // The level goes in front as a number, so a test checks level and text in one comparison, as
    // in "3:Potential=10". The lock lets several search threads log at once; tests read the lines
    // without it, once the search has returned.
    void log(LogLevel level, const std::string &text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.push_back(std::to_string(level) + ":" + text);
    }
    void setCompletion(int value) override { completion = value; }
    void stop() { m_running = false; }

    std::vector<std::string> lines;
    // Keeps just the last value set, not the steps before it.
    std::atomic<int> completion{0};

private:
    std::atomic<bool> m_running{true};
    std::mutex m_mutex;
};

// The cast keeps the low eight bits: 0 and 1 pass unchanged, but 256 would become 0.
void fill(RowFlags &flags, const std::vector<int> &values) {
    for (int v : values)
        flags.append(static_cast<unsigned char>(v));
}

// Lists over rows with one index, built the way the KNN run builds them, on every thread unless
// told otherwise.
struct ListsRun {
    // Seeding right before the build gives equal arguments the same index, so runs can be
    // compared. The thread count reaches the search settings but not the index constructor. The
    // index is gone when the constructor ends, so what tests read later must come from the lists
    // and the recorded run.
    ListsRun(const RowMatrix &rows, int definition, int k, double minimumDistance = -1,
             const RowFlags *from = nullptr, const RowFlags *to = nullptr, bool higher = false,
             int m = 1, int maxNeighbour = 30000, double optimisticStop = 0.9,
             int threads = omp_get_max_threads()) {
        seedRandom(0);
        NeighbourIndex index(rows.variableCount(), rows.rowCount(), rows.rows(), m, maxNeighbour,
                             distanceFunctionFor(definition), optimisticStop);
        NeighbourListSettings settings;
        settings.k = k;
        settings.minimumDistance = minimumDistance;
        settings.from = from;
        settings.to = to;
        settings.higherIndexOnly = higher;
        settings.threadCount = threads;
        computeNeighbourLists(index, settings, run, lists);
    }
    // The mutex in RecordingRun makes this struct impossible to copy, so the lists are released
    // once.
    ~ListsRun() { freeNeighbourLists(lists); }

    // Copies just the places that were filled; a row with count 0 gives an empty vector.
    std::vector<int> neighboursOf(int i) const {
        return std::vector<int>(lists.neighbours[i], lists.neighbours[i] + lists.counts[i]);
    }
    std::vector<double> distancesOf(int i) const {
        return std::vector<double>(lists.distances[i], lists.distances[i] + lists.counts[i]);
    }

    RecordingRun run;
    NeighbourLists lists;
};

} // namespace

TEST(NeighbourLists, FromAndToFiltersSelectSearchedRowsAndCandidates) {
    const RowMatrix rows = uniformRows(40, 2, 1);
    std::vector<int> from(40, 1), to(40, 1);
    from[3] = 0;
    to[5] = 0;
    RowFlags fromFlags, toFlags;
    fill(fromFlags, from);
    fill(toFlags, to);
    for (int m : {1, 2}) {
        // With 40 rows, k = 39 asks for every other row, so a missing or extra candidate shows in
        // the counts.
        ListsRun run(rows, 0, 39, -1, &fromFlags, &toFlags, false, m, 30000, 1.0);
        EXPECT_EQ(run.lists.counts[3], 0);  // outside `from`: not searched
        EXPECT_EQ(run.lists.counts[5], 39); // outside `to`: still searched
        for (int i = 0; i < 40; ++i) {
            if (i == 3)
                continue;
            const std::vector<int> found = run.neighboursOf(i);
            EXPECT_EQ(std::count(found.begin(), found.end(), 5), 0) << i;
            // Row 5 may take all 39 other rows, itself being the one shut out. Any other searched
            // row loses both itself and row 5, which leaves 38.
            if (i == 5)
                continue;
            // Fewer candidates than k: all of them, and the last distance keeps the empty marker.
            EXPECT_EQ(found.size(), 38u) << i;
            // Places 0 to 37 are filled, so place 38 is the last of the 39. Rooting every place
            // instead of the filled ones would turn the marker into 1e150.
            EXPECT_EQ(run.lists.distances[i][38], 1e300);
        }
    }
}

TEST(NeighbourLists, L2DistancesAreRootedUnlessHigherIndexOnly) {
    RowMatrix rows(2, 2);
    rows.row(0)[0] = 0;
    rows.row(0)[1] = 0;
    rows.row(1)[0] = 3;
    rows.row(1)[1] = 4;
    {
        // The squared distance is 9 + 16 = 25, its root 5. Each row is the other's nearest, so the
        // potential is 5 + 5 = 10.
        ListsRun run(rows, 0, 1);
        EXPECT_EQ(run.neighboursOf(0), std::vector<int>{1});
        EXPECT_EQ(run.distancesOf(0), std::vector<double>{5});
        EXPECT_EQ(run.distancesOf(1), std::vector<double>{5});
        EXPECT_EQ(run.run.lines.back(), "3:Potential=10");
    }
    {
        ListsRun run(rows, 0, 1, -1, nullptr, nullptr, true);
        EXPECT_EQ(run.distancesOf(0), std::vector<double>{25});
        EXPECT_EQ(run.lists.counts[1], 0);                // no row above the last one
        EXPECT_EQ(run.run.lines.back(), "3:Potential=5"); // the potential takes the root
    }
    {
        ListsRun run(rows, 1, 1); // other distances as computed
        EXPECT_EQ(run.distancesOf(0), std::vector<double>{7});
    }
}

TEST(NeighbourLists, LogsStartProgressAndPotential) {
    const RowMatrix rows = uniformRows(25000, 2, 2);
    ListsRun run(rows, 0, 3);
    const std::vector<std::string> expected
        = {"3:Starting Distance Computations", "3:   Distances 10000/25000 computed",
           "3:   Distances 20000/25000 computed"};
    // Must stop the test on failure, because the lines below index the first four entries.
    ASSERT_EQ(run.run.lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(run.run.lines.begin(), run.run.lines.begin() + 3), expected);
    double potential = 0;
    // The potential is the sum of each row's nearest distance.
    for (int i = 0; i < 25000; ++i)
        potential += run.lists.distances[i][0];
    EXPECT_EQ(run.run.lines[3], "3:Potential=" + logNumber(potential));
    EXPECT_EQ(run.run.completion.load(), 10);
}

TEST(NeighbourLists, ResultsDoNotDependOnThreadCount) {
    const RowMatrix rows = uniformRows(3000, 3, 3);
    std::vector<std::vector<int>> reference;
    // One thread has to come first: that pass stores the references, m = 1 at place 0 and m = 3 at
    // place 1, for the later passes to compare with.
    for (int threads : {1, 4, 7}) {
        SCOPED_TRACE(threads);
        for (int m : {1, 3}) {
            ListsRun run(rows, 0, 6, -1, nullptr, nullptr, false, m, 400, 0.9, threads);
            std::vector<int> all;
            for (int i = 0; i < 3000; ++i) {
                const std::vector<int> found = run.neighboursOf(i);
                all.insert(all.end(), found.begin(), found.end());
                // No row has number -1, so it marks where a list ends; without it {1, 2}, {3} and
                // {1}, {2, 3} would look equal.
                all.push_back(-1);
            }
            if (threads == 1)
                reference.push_back(all);
            else
                EXPECT_EQ(all, reference[m == 1 ? 0 : 1]);
        }
    }
}

TEST(NeighbourLists, SameNeighboursAsSingleQueries) {
    // The lists search rows in projection order through the query's row window and with
    // vectorised scans; a lone query reads the rows where they are. Both must agree exactly.
    struct Case {
        const char *name;
        int definition, nVariables, m;
        double minimumDistance;
        bool higher, withTo;
    };
    const Case cases[] = {
        {"l2 2-D", 0, 2, 1, -1, false, false},
        {"l2 3-D", 0, 3, 1, -1, false, false},
        {"l2 16-D", 0, 16, 1, -1, false, false},
        {"l2 5-D", 0, 5, 1, -1, false, false},
        {"l1 2-D", 1, 2, 1, -1, false, false},
        {"mix90 3-D", 2, 3, 1, -1, false, false},
        {"earth", 4, 2, 1, -1, false, false},
        {"l2 minimum", 0, 2, 1, 1e-6, false, false},
        {"l2 higher", 0, 2, 1, -1, true, false},
        {"l2 to filter", 0, 2, 1, -1, false, true},
        {"earth minimum", 4, 2, 1, 0.5, false, false},
        {"l2 three axes", 0, 2, 3, -1, false, false},
        {"earth with a third variable", 4, 3, 1, -1, false, false},
    };
    const int n = 40000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RowMatrix rows = c.definition == 4 ? uniformRows(n, c.nVariables, 21, -60, 60)
                                                 : uniformRows(n, c.nVariables, 21);
        RowFlags to;
        // Shuts out rows 3, 10, 17 and so on as candidates. Some of these are still searched
        // below, such as 388 = 4 × 97, which leaves remainder 3.
        for (int i = 0; i < n; ++i)
            to.append(i % 7 != 3);
        const DistanceFunction f = distanceFunctionFor(c.definition);
        seedRandom(0);
        // A limit low enough for a row window of 8-float Earth points over 40,000 rows.
        NeighbourIndex index(c.nVariables, n, rows.rows(), c.m, 1500, f, 0.9);
        NeighbourListSettings settings;
        settings.k = 8;
        settings.minimumDistance = c.minimumDistance;
        settings.to = c.withTo ? &to : nullptr;
        settings.higherIndexOnly = c.higher;
        settings.threadCount = omp_get_max_threads();
        RecordingRun run;
        NeighbourLists lists;
        computeNeighbourLists(index, settings, run, lists);
        NeighbourQuery single(index);
        // The lists take the filter from the settings, while a lone query has to be told of each
        // row left out.
        if (c.withTo)
            for (int i = 0; i < n; ++i)
                if (!to.selected(i))
                    single.exclude(i);
        // A lone query returns squared L2 distances, so they are rooted here just where the lists
        // root theirs.
        const bool rooted = f == distanceL2Squared && !c.higher;
        for (int r = 0; r < n; r += 97) {
            int neighbours[8];
            double distances[8];
            const int count
                = findNeighbours(single, r, 8, neighbours, distances, c.minimumDistance, c.higher);
            ASSERT_EQ(lists.counts[r], count) << r;
            for (int j = 0; j < count; ++j) {
                ASSERT_EQ(lists.neighbours[r][j], neighbours[j]) << r << ' ' << j;
                ASSERT_EQ(lists.distances[r][j], rooted ? std::sqrt(distances[j]) : distances[j]);
            }
        }
        freeNeighbourLists(lists);
    }
}

TEST(NeighbourLists, StopLeavesUnsearchedRowsEmpty) {
    const RowMatrix rows = uniformRows(500, 2, 4);
    seedRandom(0);
    NeighbourIndex index(2, 500, rows.rows(), 1, 30000, distanceL2Squared, 0.9);
    RecordingRun run;
    run.stop();
    NeighbourListSettings settings;
    settings.k = 4;
    // One thread makes the count below exact, as there is a single row at hand when the stop is
    // seen.
    settings.threadCount = 1;
    NeighbourLists lists;
    computeNeighbourLists(index, settings, run, lists);
    int searched = 0;
    for (int i = 0; i < 500; ++i)
        searched += lists.counts[i] != 0;
    EXPECT_EQ(searched, 1); // the row at hand when the stop was seen
    freeNeighbourLists(lists);
}

TEST(NeighbourLists, SingleRowHasNoNeighbours) {
    const RowMatrix rows = uniformRows(1, 2, 5);
    ListsRun run(rows, 0, 10);
    EXPECT_EQ(run.lists.counts[0], 0);
    // The empty place must not enter the sum, or the potential would show the 1e300 marker.
    EXPECT_EQ(run.run.lines.back(), "3:Potential=0");
}
