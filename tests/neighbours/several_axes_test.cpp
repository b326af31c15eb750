// SPDX-License-Identifier: LicenseRef-Koralith
// Queries over several axes: the lists (made in the order their row windows serve) and lone
// queries (which read the rows where they are) weigh the rows of a plain scan, in its order.
#include "neighbours/core/neighbour_lists.h"
#include "neighbours/core/neighbour_query.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"
#include "tests/neighbours/point_sets.h"
#include "tests/neighbours/reference_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

using namespace neighbours;
using neighbours_test::ReferenceAnswer;
using neighbours_test::referenceQuery;
using neighbours_test::uniformRows;
using test_support::RowMatrix;

namespace {

// Keeps the last line: the lists log from their threads.
class LastLine : public RunControl {
public:
    // Nothing asks the run to stop, so the lists are computed for every row.
    bool running() const override { return true; }
    void log(LogLevel, const std::string &text) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        last = text;
    }
    // Read without the lock, so only after computeNeighbourLists has returned.
    std::string last;

private:
    std::mutex m_mutex;
};

// One index and the options of its queries. m is the number of axes and maxNeighbour the candidate
// limit. definition selects the distance and also the range of the rows; a minimumDistance of -1
// lets rows at distance 0 through, while 0 drops them.
struct Case {
    const char *name;
    int definition, nVariables, m, n, maxNeighbour;
    double minimumDistance;
    bool higher, withTo;
};

// Latitudes in [-89, 89] and longitudes for the Earth distance, rows in [0, 1) else; a tenth of
// the rows repeat others, so that distance 0 and the minimum distance matter.
RowMatrix rowsFor(const Case &c) {
    RowMatrix rows = uniformRows(c.n, c.nVariables, 31);
    for (int i = 0; i < c.n; ++i) {
        float *row = rows.row(i);
        if (c.definition == 4) {
            row[0] = -89 + 178 * row[0];
            row[1] = -180 + 360 * row[1];
        }
        // Row i / 2 comes before row i, so it is already scaled; copying before the scaling of row
        // i would scale the values twice. Copies of copies make larger groups of ties: rows 4, 9,
        // 19 and 39 all hold the same values.
        if (i % 10 == 9)
            std::copy(rows.row(i / 2), rows.row(i / 2) + c.nVariables, row);
    }
    return rows;
}

} // namespace

TEST(SeveralAxes, ListsAndLoneQueriesWeighTheRowsOfAPlainScan) {
    const Case cases[] = {
        {"l2 2-D", 0, 2, 2, 30000, 2200, -1, false, false},
        {"l2 2-D three axes", 0, 2, 3, 30000, 3000, -1, false, false},
        {"l2 2-D four axes, duplicates dropped", 0, 2, 4, 60000, 4000, 0, false, false},
        {"l2 16-D", 0, 16, 2, 60000, 900, -1, false, false},
        {"l2 5-D, minimum distance", 0, 5, 2, 30000, 2500, 0.01, false, false},
        {"l1 3-D, higher index only", 1, 3, 3, 30000, 2500, -1, true, false},
        {"mixture 90 4-D, to filter", 2, 4, 2, 30000, 3000, -1, false, true},
        {"mixture 95 2-D, all filters", 3, 2, 3, 30000, 3000, 0.001, true, true},
        {"earth", 4, 2, 2, 30000, 12, -1, false, false},
        {"earth three axes, to filter, minimum 1 km", 4, 2, 3, 40000, 700, 1, false, true},
        {"earth, higher index only", 4, 2, 2, 30000, 1000, -1, true, false},
    };
    const int k = 8;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RowMatrix rows = rowsFor(c);
        std::vector<char> excluded;
        RowFlags to;
        // One filter in two opposite forms: excluded marks the rows to leave out, for the lone and
        // reference queries, and to marks the rows to keep, for the lists.
        for (int i = 0; i < c.n; ++i) {
            excluded.push_back(c.withTo && i % 7 == 3);
            to.append(!excluded.back());
        }
        const Distance f = Distance::ofDefinition(c.definition);
        // Seeded anew for each case, so that an index does not depend on the cases before it.
        seedRandom(2);
        const NeighbourIndex index(c.nVariables, c.n, rows.rows(), c.m, c.maxNeighbour, f, 0.9);
        ASSERT_TRUE(NeighbourQuery(index).keepRowWindow()); // the lists read from windows
        NeighbourListSettings settings;
        settings.k = k;
        settings.minimumDistance = c.minimumDistance;
        settings.to = c.withTo ? &to : nullptr;
        settings.higherIndexOnly = c.higher;
        settings.threadCount = 4;
        LastLine run;
        NeighbourLists lists;
        computeNeighbourLists(index, settings, run, lists);

        // Lone queries of every row on threads of their own, each with its query object.
        const bool rooted = f.writesSquareRoot() && !c.higher;
        // Row r owns the k slots from r * k on, so row 3 writes slots 24 to 31. The threads write
        // to disjoint ranges and need no lock.
        std::vector<int> found(std::size_t(c.n) * k);
        std::vector<double> distances(std::size_t(c.n) * k);
        std::vector<int> counts(std::size_t(c.n));
        // Kept as char: std::vector<bool> packs its flags into shared words, and threads that set
        // flags of nearby rows would race.
        std::vector<char> atLimit(std::size_t(c.n));
#pragma omp parallel num_threads(4)
        {
            // A query object carries the state of its last query, so each thread has its own. The
            // loop that excludes rows is not shared out: every thread runs it in full for its
            // object.
            NeighbourQuery lone(index);
            for (int i = 0; i < c.n; ++i)
                if (excluded[std::size_t(i)])
                    lone.exclude(i);
#pragma omp for schedule(dynamic, 64)
            for (int r = 0; r < c.n; ++r) {
                const std::size_t at = std::size_t(r) * k;
                counts[std::size_t(r)] = findNeighbours(lone, r, k, &found[at], &distances[at],
                                                        c.minimumDistance, c.higher);
                // Taken before this thread's next query, which replaces the answer.
                atLimit[std::size_t(r)] = lone.reachedCandidateLimit();
            }
        }
        // Summed by one thread in row order, after the barrier that ends the parallel loop, so the
        // result does not depend on how the rows were shared out.
        double potential = 0;
        int rowsAtLimit = 0;
        for (int r = 0; r < c.n; ++r) {
            const int count = counts[std::size_t(r)];
            const int *rowFound = &found[std::size_t(r) * k];
            const double *rowDistances = &distances[std::size_t(r) * k];
            rowsAtLimit += atLimit[std::size_t(r)];
            if (count > 0)
                potential += rooted ? std::sqrt(rowDistances[0]) : rowDistances[0];
            // The equal count comes first, as it bounds the slots compared below.
            ASSERT_EQ(lists.counts[r], count) << r;
            for (int j = 0; j < count; ++j) {
                ASSERT_EQ(lists.neighbours[r][j], rowFound[j]) << r << ' ' << j;
                // The lists hold square roots where rooted is set, while findNeighbours leaves the
                // squares: 0.25 from the lone query must stand as 0.5 in the lists. The comparison
                // is exact, without a tolerance.
                ASSERT_EQ(lists.distances[r][j],
                          rooted ? std::sqrt(rowDistances[j]) : rowDistances[j]);
            }
            // The plain loop answers one row in 41, which is 732 of 30000; the other rows are held
            // to it through the agreement of lists and lone queries.
            if (r % 41 != 0)
                continue;
            const ReferenceAnswer expected
                = referenceQuery(index, excluded, r, k, c.minimumDistance, c.higher);
            ASSERT_EQ(std::vector<int>(rowFound, rowFound + count), expected.rows) << r;
            ASSERT_EQ(std::vector<double>(rowDistances, rowDistances + count), expected.distances)
                << r;
            ASSERT_EQ(bool(atLimit[std::size_t(r)]), expected.reachedLimit) << r;
        }
        EXPECT_EQ(lists.rowsAtCandidateLimit, rowsAtLimit);
        EXPECT_EQ(run.last, "Potential=" + logNumber(potential));
        freeNeighbourLists(lists);
    }
}

TEST(SeveralAxes, LoneQueriesStepOverRowsRemovedInPlaceAsAPlainScan) {
    const int n = 6000;
    const RowMatrix rows = uniformRows(n, 2, 32);
    for (int definition : {0, 4}) {
        SCOPED_TRACE(definition);
        seedRandom(3);
        NeighbourIndex index(2, n, rows.rows(), 3, 900, Distance::ofDefinition(definition), 0.9);
        index.keepRemovedRowsInPlace();
        // Takes out rows 0, 3, 6 and so on, which leaves 4000 of the 6000 active.
        for (int i = 0; i < n; i += 3)
            index.deactivate(i);
        NeighbourQuery lone(index);
        // r runs through 1, 6, 11, 16 and so on, so some queries start from a row that was itself
        // removed, such as 6. Odd rows look in both directions and even rows for higher rows only.
        for (int r = 1; r < n; r += 5) {
            int found[6];
            double distances[6];
            const int count = findNeighbours(lone, r, 6, found, distances, -1, r % 2 == 0);
            const ReferenceAnswer expected = referenceQuery(index, {}, r, 6, -1, r % 2 == 0);
            ASSERT_EQ(std::vector<int>(found, found + count), expected.rows) << r;
            ASSERT_EQ(std::vector<double>(distances, distances + count), expected.distances) << r;
            ASSERT_EQ(lone.reachedCandidateLimit(), expected.reachedLimit) << r;
        }
    }
}
