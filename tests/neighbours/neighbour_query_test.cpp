// SPDX-License-Identifier: LicenseRef-Koralith
// The single-row query against brute force, with ties, filters and the stop rules.
#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/neighbour_query.h"
#include "neighbours/core/row_storage.h"
#include "plugin/support/random.h"
#include "tests/neighbours/point_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace neighbours;
using neighbours_test::gridRows;
using neighbours_test::uniformRows;
using test_support::RowMatrix;
using test_support::TestRandom;

namespace {

struct Found {
    std::vector<int> rows;
    std::vector<double> distances;
};

Found query(NeighbourQuery &q, int r, int k, double minimumDistance = -1, bool higher = false) {
    Found found;
    found.rows.assign(k, -7);
    found.distances.assign(k, 0);
    const int count = findNeighbours(q, r, k, found.rows.data(), found.distances.data(),
                                     minimumDistance, higher);
    for (int i = count; i < k; ++i)
        EXPECT_EQ(found.distances[i], 1e300);
    found.rows.resize(count);
    found.distances.resize(count);
    return found;
}

struct Filter {
    double minimumDistance = -1;
    bool higher = false;
    std::vector<char> excluded; // empty: none
};

// Every admissible row, nearest first; among equal distances in the order given by `order`
// (the order in which a scan meets the rows).
Found bruteForce(const RowMatrix &rows, const Distance &f, int r, int k,
                 const std::vector<int> &order, const Filter &filter) {
    std::vector<std::pair<double, int>> all;
    for (int x : order) {
        if (x == r || (!filter.excluded.empty() && filter.excluded[x]))
            continue;
        if (filter.higher && x <= r)
            continue;
        const double d = f(rows.variableCount(), rows.row(x), rows.row(r));
        if (d <= filter.minimumDistance)
            continue;
        all.emplace_back(d, x);
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    Found found;
    for (int i = 0; i < k && i < int(all.size()); ++i) {
        found.distances.push_back(all[i].first);
        found.rows.push_back(all[i].second);
    }
    return found;
}

std::vector<int> rowOrder(int n) {
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    return order;
}

// With one axis and fewer than 500 rows on each side, a query scans the side with the smaller
// first gap (down on a tie), all of it in one run, then the other side.
std::vector<int> oneAxisMeetingOrder(const NeighbourIndex &index, int r) {
    const int *ordered = index.orderedRows(0);
    const float *values = index.projections(0);
    const int n = index.activeCount();
    const int p = index.ranks(0)[r];
    const double q = values[p];
    const double lowerGap = p > 0 ? q - values[p - 1] : 1e300;
    const double upperGap = p + 1 < n ? values[p + 1] - q : 1e300;
    std::vector<int> down, up;
    for (int pos = p - 1; pos >= 0; --pos)
        down.push_back(ordered[pos]);
    for (int pos = p + 1; pos < n; ++pos)
        up.push_back(ordered[pos]);
    std::vector<int> order = lowerGap <= upperGap ? down : up;
    const std::vector<int> &second = lowerGap <= upperGap ? up : down;
    order.insert(order.end(), second.begin(), second.end());
    return order;
}

// The same neighbours up to the order of rows that tie at the same distance: distances equal,
// and the rows strictly nearer than the last distance are the same set.
void expectSameUpToTies(const Found &found, const Found &expected) {
    ASSERT_EQ(found.distances, expected.distances);
    if (found.rows.empty())
        return;
    const double last = expected.distances.back();
    std::vector<int> a, b;
    for (std::size_t i = 0; i < found.rows.size(); ++i) {
        if (found.distances[i] < last) {
            a.push_back(found.rows[i]);
            b.push_back(expected.rows[i]);
        }
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

// Latitudes and longitudes over the whole sphere, a third of them crowded near the poles and
// on both sides of longitude 180, where neighbours lie across the seam of the degrees.
RowMatrix latLonRows(int n, std::uint64_t seed) {
    RowMatrix rows(n, 2);
    TestRandom random(seed);
    for (int i = 0; i < n; ++i) {
        float *row = rows.row(i);
        if (i % 3 != 0) {
            row[0] = float(std::asin(random.uniform(-1, 1)) * 180 / 3.141592653589793);
            row[1] = float(random.uniform(-180, 180));
        } else if (i % 2 == 0) {
            row[0] = float(random.uniform(-90, 90));
            row[1] = float(random.uniform(-1, 1) > 0 ? random.uniform(179, 180)
                                                     : random.uniform(-180, -179));
        } else {
            row[0] = float(random.uniform(-1, 1) > 0 ? random.uniform(88, 90)
                                                     : random.uniform(-90, -88));
            row[1] = float(random.uniform(-180, 180));
        }
    }
    return rows;
}

// Rows for the distance of that index, with many ties where the distance allows them.
RowMatrix rowsFor(int definition, int n, int nVariables, std::uint64_t seed, int cells) {
    return definition == 4 ? latLonRows(n, seed) : gridRows(n, nVariables, seed, cells);
}

} // namespace

TEST(NeighbourQuery, OneAxisMatchesBruteForceWithTiesInScanOrder) {
    // Grid rows tie everywhere; with one axis the scan order is known, so the comparison is exact
    // down to the order of equal distances.
    for (int def = 0; def <= 4; ++def) {
        SCOPED_TRACE(def);
        const Distance f = Distance::ofDefinition(def);
        const int nVariables = def == 4 ? 2 : 3;
        const RowMatrix rows = rowsFor(def, 400, nVariables, 5, 6);
        seedRandom(def);
        NeighbourIndex index(nVariables, 400, rows.rows(), 1, 400, f, 1.0);
        NeighbourQuery q(index);
        for (int r = 0; r < 400; r += 3) {
            SCOPED_TRACE(r);
            const Found found = query(q, r, 12);
            const Found expected
                = bruteForce(rows, f, r, 12, oneAxisMeetingOrder(index, r), Filter());
            ASSERT_EQ(found.distances, expected.distances);
            ASSERT_EQ(found.rows, expected.rows);
        }
    }
}

TEST(NeighbourQuery, SeveralAxesMatchBruteForceForAllDistances) {
    for (int def = 0; def <= 4; ++def) {
        for (int m : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "def " << def << " m " << m);
            const Distance f = Distance::ofDefinition(def);
            // Eight variables: a mixture can then be far below the Euclidean distance.
            const int nVariables = def == 4 ? 2 : 8;
            const int n = 1500; // several runs of 500 per side
            const RowMatrix rows = rowsFor(def, n, nVariables, 6, 9);
            seedRandom(7);
            NeighbourIndex index(nVariables, n, rows.rows(), m, n, f, 1.0);
            NeighbourQuery q(index);
            for (int r = 0; r < n; r += 37) {
                SCOPED_TRACE(r);
                expectSameUpToTies(query(q, r, 10),
                                   bruteForce(rows, f, r, 10, rowOrder(n), Filter()));
            }
        }
    }
}

TEST(NeighbourQuery, MinimumDistanceHigherIndexAndExcludedRows) {
    std::vector<char> excluded(700, 0);
    for (int i = 0; i < 700; i += 5)
        excluded[i] = 1;

    struct Case {
        const char *name;
        Filter filter;
    };
    const Case cases[] = {
        {"duplicates kept at minimum -1", {-1, false, {}}},
        {"duplicates dropped at minimum 0", {0, false, {}}},
        {"nothing within distance 4", {4, false, {}}},
        {"higher index only", {-1, true, {}}},
        {"excluded rows", {-1, false, excluded}},
        {"all together", {1, true, excluded}},
    };
    for (int def = 0; def <= 4; ++def) {
        // Duplicated rows make distance 0 and the minimum distance matter.
        RowMatrix rows = rowsFor(def, 700, 2, 8, 12);
        for (int i = 0; i < 50; ++i)
            for (int v = 0; v < 2; ++v)
                rows.row(650 + i)[v] = rows.row(i)[v];
        const Distance f = Distance::ofDefinition(def);
        for (const Case &c : cases) {
            for (int m : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "def " << def << ' ' << c.name << " m " << m);
                seedRandom(3);
                NeighbourIndex index(2, 700, rows.rows(), m, 700, f, 1.0);
                NeighbourQuery q(index);
                for (std::size_t x = 0; x < c.filter.excluded.size(); ++x)
                    if (c.filter.excluded[x])
                        q.exclude(int(x));
                // Every row, excluded ones too: they are still queried for, never returned.
                for (int r = 0; r < 700; r += 9) {
                    SCOPED_TRACE(r);
                    expectSameUpToTies(query(q, r, 8, c.filter.minimumDistance, c.filter.higher),
                                       bruteForce(rows, f, r, 8, rowOrder(700), c.filter));
                }
            }
        }
    }
}

// The same rows in one block, in blocks long enough to be found by arithmetic (the last one
// short), in short blocks and through pointers in order only at first give the same index and
// answers, for the plain distance and for the Earth's (whose points are the index's own).
TEST(NeighbourQuery, SameAnswersWhateverTheRowsLayout) {
    const int n = 1000;
    for (int def : {0, 4}) {
        SCOPED_TRACE(def);
        const RowMatrix rows = rowsFor(def, n, 2, 7, 40);
        std::vector<RowStorage> storages;
        for (int blockRows : {n, 70, 10}) {
            storages.emplace_back(2, blockRows);
            for (int i = 0; i < n; ++i)
                std::copy(rows.row(i), rows.row(i) + 2, storages.back().appendRow());
        }
        // Rows copied to the places of a permutation, pointed at in row order: the first 100 in
        // order, like one long block, the others not.
        std::vector<int> place(n);
        for (int i = 0; i < n; ++i)
            place[i] = i < 100 ? i : 100 + (i - 100) * 367 % (n - 100);
        RowMatrix scattered(n, 2);
        std::vector<const float *> scatteredPointers(n);
        for (int i = 0; i < n; ++i) {
            std::copy(rows.row(i), rows.row(i) + 2, scattered.row(place[i]));
            scatteredPointers[i] = scattered.row(place[i]);
        }
        std::vector<const float *const *> layouts = {scatteredPointers.data()};
        for (RowStorage &storage : storages)
            layouts.push_back(storage.rowPointers());

        const Distance f = Distance::ofDefinition(def);
        seedRandom(8);
        NeighbourIndex reference(2, n, rows.rows(), 3, 60, f, 0.9);
        NeighbourQuery referenceQuery(reference);
        for (const float *const *layout : layouts) {
            seedRandom(8);
            NeighbourIndex index(2, n, layout, 3, 60, f, 0.9);
            NeighbourQuery q(index);
            for (int r = 0; r < n; r += 7) {
                const bool higher = r % 2 == 0;
                const Found expected = query(referenceQuery, r, 9, -1, higher);
                const Found got = query(q, r, 9, -1, higher);
                ASSERT_EQ(got.rows, expected.rows) << r;
                ASSERT_EQ(got.distances, expected.distances) << r;
            }
        }
    }
}

TEST(NeighbourQuery, ExcludedQueryRowStaysExcludedWithSeveralAxes) {
    // Querying an excluded row must not lift its exclusion for the queries that follow.
    const RowMatrix rows = uniformRows(300, 2, 9);
    NeighbourIndex index(2, 300, rows.rows(), 3, 300, Distance::l2Squared(), 1.0);
    NeighbourQuery q(index);
    q.exclude(10);
    query(q, 10, 5);
    for (int r = 0; r < 300; ++r) {
        const Found found = query(q, r, 20);
        ASSERT_EQ(std::count(found.rows.begin(), found.rows.end(), 10), 0) << r;
    }
}

TEST(NeighbourQuery, OneAxisStopIsExactOnUnitDataAndScaleFree) {
    // The gap along the projection is compared with the k-th distance as it is: on data in
    // [0, 1) a square root of the gap would stop long before the true neighbours are met.
    const int n = 6000;
    const RowMatrix unit = uniformRows(n, 2, 10);
    RowMatrix scaled(n, 2);
    for (int i = 0; i < n; ++i)
        for (int v = 0; v < 2; ++v)
            scaled.row(i)[v] = unit.row(i)[v] * 1000;
    seedRandom(5);
    NeighbourIndex unitIndex(2, n, unit.rows(), 1, n + 1, Distance::l2Squared(), 1.0);
    seedRandom(5);
    NeighbourIndex scaledIndex(2, n, scaled.rows(), 1, n + 1, Distance::l2Squared(), 1.0);
    NeighbourQuery unitQuery(unitIndex);
    NeighbourQuery scaledQuery(scaledIndex);
    for (int r = 0; r < n; r += 59) {
        SCOPED_TRACE(r);
        const Found found = query(unitQuery, r, 10);
        expectSameUpToTies(found, bruteForce(unit, Distance::l2Squared(), r, 10, rowOrder(n), {}));
        EXPECT_EQ(query(scaledQuery, r, 10).rows, found.rows);
    }
}

TEST(NeighbourQuery, CandidateLimitCapsResults) {
    const RowMatrix rows = uniformRows(1000, 2, 11);
    for (int m : {1, 2}) {
        NeighbourIndex index(2, 1000, rows.rows(), m, 50, Distance::l2Squared(), 0.9);
        NeighbourQuery q(index);
        for (int r : {0, 500, 999}) {
            const long long before = q.distanceEvaluations();
            EXPECT_EQ(query(q, r, 100).rows.size(), 50u);
            EXPECT_TRUE(q.reachedCandidateLimit());
            // Distances are computed a few rows ahead of candidate processing.
            EXPECT_GE(q.distanceEvaluations() - before, 50);
            EXPECT_LT(q.distanceEvaluations() - before, 50 + 64);
        }
    }
}

TEST(NeighbourQuery, SmallAndDegenerateInputs) {
    const RowMatrix one = uniformRows(1, 3, 12);
    NeighbourIndex single(3, 1, one.rows(), 2, 30000, Distance::l1(), 0.9);
    NeighbourQuery singleQuery(single);
    EXPECT_TRUE(query(singleQuery, 0, 5).rows.empty());

    const RowMatrix three = uniformRows(3, 2, 13);
    for (int m : {1, 2}) {
        NeighbourIndex index(2, 3, three.rows(), m, 30000, Distance::l2Squared(), 0.9);
        NeighbourQuery q(index);
        EXPECT_EQ(query(q, 1, 5).rows.size(), 2u);          // fewer rows than k: all of them
        EXPECT_FALSE(q.reachedCandidateLimit());            // and nothing was left out
        EXPECT_TRUE(query(q, 2, 5, -1, true).rows.empty()); // the last row has no higher one
        index.deactivate(0);
        EXPECT_TRUE(query(q, 0, 5).rows.empty()); // an inactive row finds nothing
        EXPECT_EQ(query(q, 1, 5).rows, std::vector<int>{2});
    }
}

TEST(NeighbourQuery, EarthNeighboursAcrossLongitude180AndThePoles) {
    // Pairs 2 km apart across the seam of the degrees and across the poles, with a decoy tens of
    // kilometres away on the same side, among rows everywhere. The candidate limit is a sixth of
    // the rows (the first runs of every front, and a few more), so the search must find the
    // pairs by the stop rule on the sphere.
    const int n = 30000;
    RowMatrix rows(n, 2);
    TestRandom random(14);
    for (int i = 0; i < n; ++i) { // uniform on the sphere
        rows.row(i)[0] = float(std::asin(random.uniform(-1, 1)) * 180 / 3.141592653589793);
        rows.row(i)[1] = float(random.uniform(-180, 180));
    }
    const float pairs[][2]
        = {{0, 179.99f}, {0, -179.99f}, {0, 179.5f},    {89.99f, 0}, {89.99f, 180},
           {89.5f, 0},   {-89.99f, 90}, {-89.99f, -90}, {-89.5f, 90}};
    for (int i = 0; i < 9; ++i) {
        rows.row(i)[0] = pairs[i][0];
        rows.row(i)[1] = pairs[i][1];
    }
    for (int m : {1, 3}) {
        SCOPED_TRACE(m);
        seedRandom(1);
        NeighbourIndex index(2, n, rows.rows(), m, 5000, Distance::earthKm(), 0.9);
        NeighbourQuery q(index);
        const int partners[][2] = {{0, 1}, {1, 0}, {3, 4}, {4, 3}, {6, 7}, {7, 6}};
        for (const auto &pair : partners) {
            const Found found = query(q, pair[0], 1);
            ASSERT_EQ(found.rows, std::vector<int>{pair[1]}) << pair[0];
            EXPECT_NEAR(found.distances[0], 2.22, 0.03);
            EXPECT_FALSE(q.reachedCandidateLimit());
        }
    }
}
