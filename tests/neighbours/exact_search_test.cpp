// SPDX-License-Identifier: LicenseRef-Koralith
// The exact search against a linear scan sorted by (distance, row): every distance, filters, the
// minimum distance, ties, more neighbours than rows, rows without candidates, stops.
#include "neighbours/core/exact_search.h"
#include "tests/neighbours/point_sets.h"
#include "tests/support/recording_run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace neighbours;
using test_support::RowMatrix;

namespace {

using SearchRun = test_support::RecordingRunControl;

// One row's neighbours as the lists hold them.
struct Found {
    std::vector<int> rows;
    std::vector<double> distances;
    bool operator==(const Found &other) const {
        return rows == other.rows && distances == other.distances; // bit for bit
    }
};

struct Case {
    NeighbourListSettings settings;
    Distance distance = Distance::l2Squared();
    ExactStructure structure = ExactStructure::Measured;
};

// The oracle: every candidate's distance by the function, sorted by (distance, row).
std::vector<Found> linearScan(const RowMatrix &m, const Case &c) {
    const NeighbourListSettings &s = c.settings;
    std::vector<Found> result(std::size_t(m.rowCount()));
    for (int i = 0; i < m.rowCount(); ++i) {
        if (s.from && !s.from->selected(i))
            continue;
        std::vector<std::pair<double, int>> all;
        for (int x = 0; x < m.rowCount(); ++x) {
            if (x == i || (s.to && !s.to->selected(x)) || (s.higherIndexOnly && x <= i))
                continue;
            const double d = c.distance.function()(m.variableCount(), m.row(x), m.row(i));
            if (d > s.minimumDistance)
                all.emplace_back(d, x);
        }
        std::sort(all.begin(), all.end());
        const bool root = c.distance.writesSquareRoot() && !s.higherIndexOnly;
        for (std::size_t j = 0; j < all.size() && int(j) < s.k; ++j) {
            result[std::size_t(i)].rows.push_back(all[j].second);
            result[std::size_t(i)].distances.push_back(root ? std::sqrt(all[j].first)
                                                            : all[j].first);
        }
    }
    return result;
}

std::vector<Found> exactSearch(const RowMatrix &m, const Case &c, SearchRun &run) {
    NeighbourLists lists;
    computeExactNeighbourLists({m.variableCount(), m.rowCount(), m.rows()}, c.distance, c.settings,
                               run, lists, c.structure);
    std::vector<Found> result(std::size_t(m.rowCount()));
    for (int i = 0; i < m.rowCount(); ++i) {
        for (int j = 0; j < lists.counts[i]; ++j) {
            result[std::size_t(i)].rows.push_back(lists.neighbours[i][j]);
            result[std::size_t(i)].distances.push_back(lists.distances[i][j]);
        }
        const bool searched = !c.settings.from || c.settings.from->selected(i);
        for (int j = lists.counts[i]; searched && j < lists.k; ++j)
            EXPECT_EQ(lists.distances[i][j], 1e300) << "row " << i << " slot " << j;
    }
    freeNeighbourLists(lists);
    return result;
}

void expectSameLists(const std::vector<Found> &found, const std::vector<Found> &expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].rows, expected[i].rows) << "row " << i;
        EXPECT_TRUE(found[i] == expected[i]) << "row " << i << ": distances differ";
    }
}

// Rows with many exact ties: a small grid, and for the Earth distance latitudes and longitudes
// on a grid of degrees, a few at the poles and on either side of longitude 180.
RowMatrix tiedRows(int n, int nVariables, bool earth, std::uint64_t seed) {
    if (!earth)
        return neighbours_test::gridRows(n, nVariables, seed, 5);
    RowMatrix m(n, 2);
    test_support::TestRandom random(seed);
    for (int i = 0; i < n; ++i) {
        m.row(i)[0] = float(random.integer(-9, 9) * 10);
        m.row(i)[1] = float(random.integer(-18, 18) * 10);
    }
    return m;
}

void fill(RowFlags &flags, int n, int every, int offset) {
    for (int i = 0; i < n; ++i)
        flags.append((i + offset) % every != 0 ? 1 : 0);
}

// The matrix product serves "L2" only: with the other distances it runs the brute force.
const ExactStructure kStructures[]
    = {ExactStructure::Tree, ExactStructure::BruteForce, ExactStructure::MatrixProduct};

const char *nameOf(ExactStructure structure) {
    switch (structure) {
    case ExactStructure::Tree:
        return "tree";
    case ExactStructure::MatrixProduct:
        return "matrix product";
    default:
        return "brute force";
    }
}

} // namespace

TEST(ExactSearch, MatchesTheLinearScanForEveryDistanceAndStructure) {
    for (const ExactStructure structure : kStructures)
        for (int definition = 0; definition < Distance::kDefinitionCount; ++definition) {
            const bool earth = definition == 4;
            for (const int nVariables :
                 earth ? std::vector<int>{2} : std::vector<int>{1, 2, 3, 4, 8, 16, 17}) {
                SCOPED_TRACE(std::string(nameOf(structure)) + ", distance "
                             + std::to_string(definition) + ", " + std::to_string(nVariables)
                             + " variables");
                const int n = 300;
                const RowMatrix m = tiedRows(n, nVariables, earth, 11 + definition);
                RowFlags from, to;
                fill(from, n, 4, 1);
                fill(to, n, 3, 0);
                Case c;
                c.structure = structure;
                c.distance = Distance::ofDefinition(definition);
                c.settings.k = 7;
                c.settings.threadCount = 3;
                {
                    SCOPED_TRACE("no filter");
                    SearchRun run;
                    expectSameLists(exactSearch(m, c, run), linearScan(m, c));
                }
                {
                    SCOPED_TRACE("filters and a minimum distance");
                    c.settings.from = &from;
                    c.settings.to = &to;
                    c.settings.minimumDistance = earth ? 500 : 1;
                    SearchRun run;
                    expectSameLists(exactSearch(m, c, run), linearScan(m, c));
                }
                {
                    SCOPED_TRACE("higher rows only");
                    c.settings.from = c.settings.to = nullptr;
                    c.settings.minimumDistance = 0;
                    c.settings.higherIndexOnly = true;
                    SearchRun run;
                    expectSameLists(exactSearch(m, c, run), linearScan(m, c));
                }
            }
        }
}

TEST(ExactSearch, TheStructuresAgreeAndTheMeasureChoosesBetweenThem) {
    // Few variables: the tree weighs a small share of the rows; many uniform ones: nearly all,
    // and "L2" then takes the matrix product.
    const struct {
        int n, nVariables, definition;
        ExactStructure chosen;
    } cases[] = {{20000, 2, 0, ExactStructure::Tree},
                 {6000, 3, 2, ExactStructure::Tree},
                 {6000, 40, 0, ExactStructure::MatrixProduct},
                 {6000, 40, 1, ExactStructure::BruteForce}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.nVariables) + " variables, distance "
                     + std::to_string(c.definition));
        const RowMatrix m = neighbours_test::uniformRows(c.n, c.nVariables, 5, -3, 3);
        std::vector<Found> found[3];
        for (int s = 0; s < 3; ++s) {
            Case run;
            run.distance = Distance::ofDefinition(c.definition);
            run.settings.k = 5;
            run.settings.threadCount = 4;
            run.structure = kStructures[s];
            SearchRun log;
            found[s] = exactSearch(m, run, log);
        }
        expectSameLists(found[0], found[1]);
        expectSameLists(found[0], found[2]);
        NeighbourLists lists;
        NeighbourListSettings settings;
        settings.k = 5;
        settings.threadCount = 4;
        SearchRun log;
        EXPECT_EQ(computeExactNeighbourLists({m.variableCount(), m.rowCount(), m.rows()},
                                             Distance::ofDefinition(c.definition), settings, log,
                                             lists),
                  c.chosen);
        freeNeighbourLists(lists);
    }
}

TEST(ExactSearch, TheMatrixProductKeepsNearTiesFarFromTheOrigin) {
    // Rows far from the origin, a few hundredths apart on a grid: |x|² + |y|² − 2 x·y cancels
    // almost all of its digits, the product's rounding exceeds the gaps between the distances,
    // and only a margin that keeps every row the rounding may hide finds the true neighbours
    // and their ties. More rows than one product takes, so the k-th distance carries over.
    const int n = 1300;
    for (const int nVariables : {8, 33}) {
        SCOPED_TRACE(std::to_string(nVariables) + " variables");
        RowMatrix m = neighbours_test::gridRows(n, nVariables, 7, 4);
        test_support::TestRandom random(3);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < nVariables; ++j)
                m.row(i)[j] = 1000.0f + m.row(i)[j] / 32
                              + (random.integer(0, 9) == 0 ? 0.0009765625f : 0.0f);
        Case c;
        c.structure = ExactStructure::MatrixProduct;
        c.settings.k = 9;
        c.settings.threadCount = 3;
        SearchRun run;
        expectSameLists(exactSearch(m, c, run), linearScan(m, c));
        c.settings.minimumDistance = 0.001;
        SearchRun above;
        expectSameLists(exactSearch(m, c, above), linearScan(m, c));
    }
}

TEST(ExactSearch, MoreNeighboursThanCandidatesAndRowsWithoutAny) {
    // Five rows for k 200: row 4 may be nobody's neighbour, and rows 0 and 4 are twins, which
    // minDist 0 leaves out of each other's lists: both get rows 1 to 3, and nothing more.
    RowMatrix m(5, 2);
    const float points[5][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 0}};
    for (int i = 0; i < 5; ++i)
        std::copy_n(points[i], 2, m.row(i));
    RowFlags to;
    for (int i = 0; i < 5; ++i)
        to.append(i == 4 ? 0 : 1);
    Case c;
    c.settings.k = 200;
    c.settings.to = &to;
    c.settings.minimumDistance = 0;
    SearchRun run;
    const std::vector<Found> found = exactSearch(m, c, run);
    EXPECT_EQ(found[0].rows, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(found[4].rows, (std::vector<int>{1, 2, 3}));
    expectSameLists(found, linearScan(m, c));

    RowMatrix alone(1, 2);
    SearchRun single;
    EXPECT_TRUE(exactSearch(alone, c, single)[0].rows.empty());
}

TEST(ExactSearch, LogsLikeTheProjectionIndexAndStops) {
    const RowMatrix m = neighbours_test::uniformRows(25000, 2, 3);
    Case c;
    c.settings.k = 2;
    c.settings.threadCount = 4;
    SearchRun run;
    exactSearch(m, c, run);
    std::vector<std::string> texts;
    for (const auto &line : run.lines) {
        EXPECT_EQ(line.first, kLogInformation);
        texts.push_back(line.second);
    }
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front(), "Starting Distance Computations");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "   Distances 10000/25000 computed"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "   Distances 20000/25000 computed"), 1);
    EXPECT_EQ(texts.back().rfind("Potential=", 0), 0u);

    // Stopped at once: the rows the threads had taken are searched, the others keep count 0.
    SearchRun stopped(0);
    NeighbourLists lists;
    computeExactNeighbourLists({2, m.rowCount(), m.rows()}, c.distance, c.settings, stopped, lists);
    EXPECT_LT(lists.searchedRows, 1000);
    int empty = 0;
    for (int i = 0; i < m.rowCount(); ++i)
        empty += lists.counts[i] == 0;
    EXPECT_EQ(empty, m.rowCount() - lists.searchedRows);
    freeNeighbourLists(lists);
}
