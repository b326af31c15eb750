// SPDX-License-Identifier: LicenseRef-Koralith
// Whole KNN runs over in-memory tables: output layout, filters, dropped rows, null cells, the
// minimum distance, every error message, and repeatability.
#include "neighbours/knn_operator.h"
#include "tests/support/recording_headline.h"
#include "tests/support/recording_log_sink.h"
#include "tests/support/table_run.h"

#include "neighbours/core/distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Runs the KNN action over tables held in memory and compares the cells on output pin 0, the log
// and the flags with what is expected. A test builds a KnnTableRun, sets its parameters, calls
// go() or goAsHost(), and only then reads the results. The outcomes differ by cause: Refused when
// run start turns the parameters down, Failed when the input's columns or cells do, Stopped when
// the host asked for a stop. Log texts are read by level: 1 for errors, 2 for warnings, 3 for
// information.
struct KnnTableRun {
    KnnTableRun(const QStringList &columns, const QVector<QStringList> &rows,
                const XMLNode &element = XMLNode::emptyNode())
        : op(element, nullptr) {
        tables.setInput(0, columns, rows);
    }

    KnnParameters &parameters() { return op.parameters(); }
    RunOutcome go() { return runOperator(op, tables); }
    /// As the hosts run it: the layout pass, then the full run.
    RunOutcome goAsHost() { return runAsHost(op, tables); }
    // The reference points into this run's tables, so a test that compares several runs must copy
    // the table before the run goes out of scope.
    const MemoryTable &output() const { return tables.output(0); }
    // Collects one output column from top to bottom. value(c) gives a null string for a row that
    // is too short, so a missing cell shows up as a failed comparison and not as an index out of
    // range.
    QStringList column(int c) const {
        QStringList cells;
        for (const QStringList &row : output().rows)
            cells << row.value(c);
        return cells;
    }

    KNN op;
    TableRunBinding tables;
    RecordingLogSink log;
    RecordingHeadline headline;
};

const QStringList kXY = {"id", "x", "y"};
// Latitude, then longitude, in degrees. Paris (row 0) is nearest to both other cities and Lille
// (row 1) is nearest to Paris, hence the neighbours 1, 0, 0 in the Earth tests.
const QVector<QStringList> kCities = {
    {"Paris", "48.8566", "2.3522"}, {"Lille", "50.6292", "3.0573"}, {"Lyon", "45.7640", "4.8357"}};

} // namespace

TEST(KnnRun, EmptyInputWritesNothing) {
    KnnTableRun run(kXY, {});
    run.parameters().primaryKey = "id";
    run.parameters().variables = QStringList({"x", "y"});
    // Having no rows is a success and raises no error, even though k stays at its default of 10.
    EXPECT_EQ(run.go(), RunOutcome::Succeeded);
    EXPECT_TRUE(run.output().rows.isEmpty());
    EXPECT_TRUE(run.log.texts(3).isEmpty()); // no search
}

TEST(KnnRun, OutputLayoutAndEuclideanDistances) {
    KnnTableRun run(kXY, {{"a", "0", "0"}, {"b", "3", "4"}, {"c", "30", "40"}});
    run.parameters().primaryKey = "id";
    run.parameters().variables = QStringList({"x", "y"});
    // k equals the number of rows, one more than the neighbours a row can have, so the last pair
    // of cells stays unfilled. The width of the table follows k and not the neighbours found.
    run.parameters().k = 3;
    ASSERT_EQ(run.go(), RunOutcome::Succeeded);
    EXPECT_EQ(run.output().columns,
              QStringList({"id", "This_Idx", "NN_Idx_1", "NN_Dist_1", "NN_Idx_2", "NN_Dist_2",
                           "NN_Idx_3", "NN_Dist_3"}));
    const QVector<MetaInfo> metas = run.tables.outputMetaTypes(0);
    // The key, This_Idx and two columns for each of the three neighbours: 2 + 2 * 3 = 8. The size
    // is asserted before the loop indexes into the list.
    ASSERT_EQ(metas.size(), 8);
    for (int c = 1; c < 8; ++c) {
        // Column 1 and the even columns hold row numbers and are keys; the odd columns from 3 on
        // hold distances and are doubles. The loop starts at 1, so the type of the primary key
        // column is left open.
        EXPECT_EQ(metas[c].type, c == 1 || c % 2 == 0 ? kMetaKey : kMetaDouble) << c;
        EXPECT_EQ(metas[c].sub, -1);
    }
    // Three rows, k 3: two neighbours each, the third pair of cells null.
    const QVector<QStringList> expected = {
        {"a", "0", "1", "5", "2", "50", QString(), QString()},
        {"b", "1", "0", "5", "2", "45", QString(), QString()},
        {"c", "2", "1", "45", "0", "50", QString(), QString()},
    };
    // The distances are the roots, not the squares: b and c differ by 27 and 36, and 729 + 1296 =
    // 2025 = 45².
    EXPECT_EQ(run.output().rows, expected);
    EXPECT_TRUE(run.log.contains(3, "Starting Distance Computations"));
    // 55 is the sum of the three nearest distances, 5 + 5 + 45.
    EXPECT_TRUE(run.log.contains(3, "Potential=55"));
}

TEST(KnnRun, SearchMethodChoosesTheSearch) {
    // Twins of b and c tie with them: the exact search lists the lower row number first.
    const QVector<QStringList> rows = {{"a", "0", "0"},  {"b", "3", "4"}, {"c", "30", "40"},
                                       {"b2", "3", "4"}, {"d", "6", "8"}, {"c2", "30", "40"}};
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method);
        KnnTableRun run(kXY, rows);
        run.parameters().primaryKey = "id";
        run.parameters().variables = QStringList({"x", "y"});
        // Two neighbours are just enough to hold both twins: a and d each lie at distance 5 from b
        // and from b2, and their other rows are farther away.
        run.parameters().k = 2;
        run.parameters().searchMethod = method;
        ASSERT_EQ(run.go(), RunOutcome::Succeeded);
        // mid(2) skips the key and This_Idx. The tie between rows 1 and 3 must come out in row
        // order under both methods.
        EXPECT_EQ(run.output().rows[0].mid(2), QStringList({"1", "5", "3", "5"}));
        EXPECT_EQ(run.output().rows[4].mid(2), QStringList({"1", "5", "3", "5"}));
        // c finds its own twin, row 5, at distance 0, which the default minDist of -1 lets
        // through. Only the first pair of cells is compared.
        EXPECT_EQ(run.output().rows[2].mid(2, 2), QStringList({"5", "0"}));
        // Five neighbours each are all the other rows, so the graph leaves out no candidate and
        // method 2 can be held to the same exact answers as method 1.
        const bool graph = run.log.contains(
            3, "Neighbour graph of 6 rows, 5 neighbours each, in 1 rounds; search pool 5 (recall "
               "1 on 6 sampled rows)");
        // The graph's line must appear under method 2 and be absent under method 1, which shows
        // that the parameter really changes the search and not just that both agree.
        EXPECT_EQ(graph, method == 2);
    }
}

// The graph search is for many variables: on the sphere's two the exact search runs, and says so.
TEST(KnnRun, GraphSearchOnTheEarthRunsTheExactSearch) {
    KnnTableRun run({"city", "lat", "lon"}, kCities);
    run.parameters().primaryKey = "city";
    run.parameters().variables = QStringList({"lat", "lon"});
    run.parameters().distanceDefinition = 4;
    run.parameters().k = 1;
    run.parameters().searchMethod = 2;
    // The combination is no error: the run succeeds, gives the neighbours that
    // EarthDistanceInKilometres expects, and explains the change in an information line.
    ASSERT_EQ(run.go(), RunOutcome::Succeeded);
    EXPECT_EQ(run.column(2), QStringList({"1", "0", "0"}));
    EXPECT_TRUE(run.log.contains(3, "searchMethod=2: the graph search is for many variables; with "
                                    "the Earth distance the exact search (searchMethod=1) runs "
                                    "instead"));
}

TEST(KnnRun, EarthDistanceInKilometres) {
    KnnTableRun run({"city", "lat", "lon"}, kCities);
    run.parameters().primaryKey = "city";
    run.parameters().variables = QStringList({"lat", "lon"});
    run.parameters().distanceDefinition = 4;
    run.parameters().k = 1;
    ASSERT_EQ(run.go(), RunOutcome::Succeeded);
    EXPECT_EQ(run.column(2), QStringList({"1", "0", "0"}));
    // The cell is compared with no tolerance, so the coordinates must be rounded to float as the
    // distance function takes them, and the cell's text must have enough digits to read back as
    // the same double.
    const float paris[2] = {48.8566f, 2.3522f};
    const float lille[2] = {50.6292f, 3.0573f};
    // Row x is a, the row searched for is b.
    EXPECT_EQ(run.output().rows[0][3].toDouble(), neighbours::distanceEarthKm(2, lille, paris));
    // A figure that does not come from distanceEarthKm: the comparison above has that function on
    // both sides and would pass with a wrong formula.
    EXPECT_NEAR(run.output().rows[0][3].toDouble(), 203.2, 0.1);
}

TEST(KnnRun, SaysWhichShareOfTheRowsReachedTheCandidateLimit) {
    // With a limit of 2, c (searched only) weighs a and b and reaches it; a and b have one
    // candidate each and do not. With the default limit no row reaches it, and nothing is said.
    const QVector<QStringList> rows
        = {{"a", "0", "1", "1"}, {"b", "1", "1", "1"}, {"c", "5", "1", "0"}};
    // The same table runs under both limits, so the limit alone accounts for the difference in
    // warnings and headline.
    for (const int maxNeighbour : {2, 30000}) {
        SCOPED_TRACE(maxNeighbour);
        KnnTableRun run({"id", "x", "f", "t"}, rows);
        run.parameters().primaryKey = "id";
        run.parameters().variables = QStringList({"x"});
        run.parameters().from = "f";
        run.parameters().to = "t";
        run.parameters().k = 2;
        run.parameters().maxNeighbour = maxNeighbour;
        ASSERT_EQ(run.go(), RunOutcome::Succeeded);
        const QStringList warnings = run.log.texts(2);
        // One row of three, c, gives the 33.3%.
        if (maxNeighbour == 2) {
            EXPECT_EQ(warnings,
                      QStringList{"33.3% of the rows reached the candidate limit (maxNeighbour=2): "
                                  "their neighbours may be approximate; searchMethod=1 finds the "
                                  "exact neighbours"});
        } else {
            EXPECT_TRUE(warnings.isEmpty());
        }
        EXPECT_EQ(run.op.warningFlag, 0); // a line of the log only
        const QStringList information = run.log.texts(3);
        // Must end the test when the list is empty, because back() on an empty list is undefined.
        ASSERT_FALSE(information.isEmpty());
        EXPECT_TRUE(information.back().startsWith("Potential=")); // the lines before stay
        // The headline gives the share whatever it is, none included.
        EXPECT_EQ(run.headline.last(), RunHeadline({{"rows at the candidate limit",
                                                     maxNeighbour == 2 ? "33.3%" : "0%"}}));
    }
}

TEST(KnnRun, FromAndToFiltersAndDroppedRows) {
    // from / to: a 1/1, b 0/0 (dropped), c 0/1 (a candidate only), d 1/0 (searched only), e 1/1.
    KnnTableRun run({"id", "x", "f", "t"}, {{"a", "0", "1", "1"},
                                            {"b", "1", "0", "0"},
                                            {"c", "2", "0", "1"},
                                            {"d", "3", "1", "0"},
                                            {"e", "10", "1", "1"}});
    run.parameters().primaryKey = "id";
    run.parameters().variables = QStringList({"x"});
    run.parameters().from = "f";
    run.parameters().to = "t";
    run.parameters().k = 3;
    ASSERT_EQ(run.go(), RunOutcome::Succeeded);
    // b is in neither filter and vanishes from the output, while c and d, each in one of them,
    // keep their rows.
    EXPECT_EQ(run.column(0), QStringList({"a", "c", "d", "e"}));
    EXPECT_EQ(run.column(1), QStringList({"0", "1", "2", "3"})); // the gap closes
    const QVector<QStringList> &rows = run.output().rows;
    // a: c (2), e (10); never d, which is outside `to`.
    EXPECT_EQ(rows[0].mid(2, 4), QStringList({"1", "2", "3", "10"}));
    // c is not searched: null cells, yet it is a neighbour of the others.
    for (int col = 2; col < 8; ++col)
        EXPECT_TRUE(rows[1][col].isNull());
    // d: c (1), a (3), e (7).
    EXPECT_EQ(rows[2].mid(2, 6), QStringList({"1", "1", "0", "3", "3", "7"}));
    // e: c (8), a (10). d would be nearer, at 7, but is no candidate.
    EXPECT_EQ(rows[3].mid(2, 4), QStringList({"1", "8", "0", "10"}));
    // Dropping b and leaving c without neighbours is normal filtering and raises no warning.
    EXPECT_EQ(run.op.warningFlag, 0);
}

TEST(KnnRun, FilterCellsThatAreNotNumbersSelectTheRow) {
    KnnTableRun run({"id", "x", "f"}, {{"a", "0", "yes"}, {"b", "1", QString()}, {"c", "5", "0"}});
    run.parameters().primaryKey = "id";
    run.parameters().variables = QStringList({"x"});
    run.parameters().from = "f";
    run.parameters().k = 1;
    ASSERT_EQ(run.go(), RunOutcome::Succeeded);
    // "yes" and the null cell both count as selected, so a and b find each other at distance 1.
    // Only the 0 leaves c unsearched; it keeps its row with a null cell, since without a `to`
    // filter it is still a candidate.
    EXPECT_EQ(run.column(2), QStringList({"1", "0", QString()}));
}

TEST(KnnRun, MissingFilterColumnIsRefused) {
    // A misspelt filter would otherwise search rows that were meant to be left out.
    KnnTableRun run(kXY, {{"a", "0", "0"}, {"b", "1", "1"}});
    run.parameters().primaryKey = "id";
    run.parameters().variables = QStringList({"x", "y"});
    run.parameters().from = "nowhere";
    run.parameters().k = 1;
    // Failed and not Refused: the name is a usable parameter, and only the table on the pin shows
    // that it has no such column.
    EXPECT_EQ(run.go(), RunOutcome::Failed);
    EXPECT_EQ(run.log.texts(1), QStringList{"\nERROR cannot find column 'nowhere' on pin 0"});
    EXPECT_TRUE(run.output().rows.isEmpty());
}

TEST(KnnRun, RunStartRefusesParametersItCannotUse) {
    struct Case {
        const char *name;
        void (*edit)(KnnParameters &);
        // The start of the message only, since some messages go on after the text given here.
        QString error;
    };
    // nan and inf are texts that number parsers commonly accept, so being refused here means that
    // minDist must also be finite. An undefined variable stays in the message as it was typed,
    // with a hint added. 2147483647 is the greatest 32-bit int, and 1 << 30 is the 1073741824 of
    // the last message.
    const Case cases[] = {
        {"no variables", [](KnnParameters &p) { p.variables.clear(); },
         "\nERROR variables is empty: choose the columns the distances are measured in"},
        {"minDist text", [](KnnParameters &p) { p.minDist = "abc"; },
         "\nERROR minDist is not a number: 'abc'"},
        {"minDist nan", [](KnnParameters &p) { p.minDist = "nan"; },
         "\nERROR minDist is not a number: 'nan'"},
        {"minDist infinite", [](KnnParameters &p) { p.minDist = "inf"; },
         "\nERROR minDist is not a number: 'inf'"},
        {"minDist with an unknown variable", [](KnnParameters &p) { p.minDist = "${NOPE}"; },
         "\nERROR minDist is not a number: '${NOPE}' (is the variable defined?)"},
        {"a block larger than the machine", [](KnnParameters &p) { p.blockSize = 2147483647; },
         "\nERROR blockSize 2147483647 takes 32 GiB for one block of rows, more than the "},
        {"axes larger than the machine", [](KnnParameters &p) { p.m = 1 << 30; },
         "\nERROR m 1073741824 takes "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KnnTableRun run(kXY, {{"a", "0", "0"}, {"b", "1", "1"}});
        run.parameters().primaryKey = "id";
        run.parameters().variables = QStringList({"x", "y"});
        // Runs after the valid settings, so that a case can also take one away, as the first does
        // when it clears the variables.
        c.edit(run.parameters());
        EXPECT_EQ(run.go(), RunOutcome::Refused);
        // Shows that one bad parameter gives one error, and guards the index on the next line.
        ASSERT_EQ(run.log.texts(1).size(), 1);
        EXPECT_TRUE(run.log.texts(1)[0].startsWith(c.error)) << run.log.texts(1)[0].toStdString();
    }
}

TEST(KnnRun, ValuesOutOfRangeRunAsTheirFallBackWithAWarning) {
    QString error;
    // The value has to come in through an element: assigned to the 8-bit parameter directly, 260
    // would already be 4 and the run could not tell that anything was lost.
    const XMLNode element = XMLNode::parseString(
        QStringLiteral("<KNN distanceDefinition='260' primaryKey='id' k='1'><StringList><s>x</s>"
                       "<s>y</s></StringList></KNN>"),
        &error);
    ASSERT_TRUE(error.isEmpty());
    KnnTableRun earth(kXY, {{"a", "0", "0"}, {"b", "1", "1"}}, element);
    // The fallback 4 is the Earth distance, so the two variables must also be valid degrees for
    // the run to succeed; 0 and 1 are.
    ASSERT_EQ(earth.go(), RunOutcome::Succeeded);
    EXPECT_EQ(earth.log.texts(2),
              QStringList{"distanceDefinition is 260, which it cannot hold; the run uses 4"});

    KnnTableRun l1(kXY, {{"a", "0", "0"}, {"b", "1", "1"}});
    l1.parameters().primaryKey = "id";
    l1.parameters().variables = QStringList({"x", "y"});
    // 9 fits in eight bits but names no distance, so this is a different warning from the one
    // above, with a different fallback.
    l1.parameters().distanceDefinition = 9;
    ASSERT_EQ(l1.go(), RunOutcome::Succeeded);
    EXPECT_EQ(l1.log.texts(2),
              QStringList{"distanceDefinition is 9, not one of 0 to 4; the run uses 1 (L1)"});
    // |1 - 0| + |1 - 0| = 2 shows that L1 was really used; the Euclidean distance would be about
    // 1.414.
    EXPECT_EQ(l1.output().rows[0][3], "2"); // the L1 distance
}

TEST(KnnRun, MinimumDistance) {
    // b duplicates a; c is at Euclidean distance 2 from a, d at 3.
    const QVector<QStringList> rows
        = {{"a", "0", "0"}, {"b", "0", "0"}, {"c", "2", "0"}, {"d", "0", "3"}};
    struct Case {
        QString minDist;
        QStringList firstNeighbours; // of a
    };
    // "L2" compares the minimum with the squared distance: 4 leaves out c (2² = 4).
    const Case cases[] = {{"-1", {"1", "2", "3"}},
                          {"0", {"2", "3", QString()}},
                          {"4", {"3", QString(), QString()}},
                          {"${MIN}", {"3", QString(), QString()}},
                          {"", {"2", "3", QString()}}}; // no text: 0
    for (const Case &c : cases) {
        SCOPED_TRACE(c.minDist.toStdString());
        KnnTableRun run(kXY, rows);
        // Set in every case but used only by the one whose text is ${MIN}. 4.5 lies between the
        // squared distances of c (4) and d (9), so d alone remains.
        run.tables.setVariable("MIN", "4.5");
        run.parameters().primaryKey = "id";
        run.parameters().variables = QStringList({"x", "y"});
        run.parameters().k = 3;
        run.parameters().minDist = c.minDist;
        ASSERT_EQ(run.go(), RunOutcome::Succeeded);
        const QStringList &a = run.output().rows[0];
        // Columns 2, 4 and 6 are the neighbours' row numbers. A minimum of -1 keeps the duplicate
        // b at distance 0, while 0 leaves it out, because a distance must be greater than the
        // minimum and not equal to it.
        EXPECT_EQ(QStringList({a[2], a[4], a[6]}), c.firstNeighbours);
    }
}

TEST(KnnRun, ErrorsAreLoggedAndLeaveNoOutput) {
    struct Case {
        const char *name;
        QStringList variables;
        QString primaryKey;
        QVector<QStringList> rows;
        QStringList errors;
    };
    const QVector<QStringList> good = {{"a", "0", "0"}, {"b", "1", "1"}};
    // Missing columns are all reported in one run, the variables before the key. The limit in the
    // last case follows from the float range: two values v and -v differ by 2v, which over two
    // variables gives a squared distance of 8v². For v = 6.51539e18 that is about 3.396e38, just
    // below the greatest float, about 3.403e38.
    const Case cases[] = {
        {"missing variables and key",
         {"x", "u", "v"},
         "key",
         good,
         {"\nERROR cannot find column 'u' on pin 0", "\nERROR cannot find column 'v' on pin 0",
          "\nERROR cannot find column 'key' on pin 0"}},
        {"missing key", {"x", "y"}, "", good, {"\nERROR cannot find column '' on pin 0"}},
        {"text in a variable",
         {"x", "y"},
         "id",
         {{"a", "0", "0"}, {"b", "one", "1"}, {"c", "2", "2"}},
         {"\nERROR var x is not a number: 'one'"}},
        {"null in a variable",
         {"x", "y"},
         "id",
         {{"a", "0", "0"}, {"b", "1", QString()}},
         {"\nERROR var y is not a number: ''"}},
        {"beyond the range of distances",
         {"x", "y"},
         "id",
         {{"a", "0", "0"}, {"b", "1e20", "1"}},
         {"\nERROR var x is out of range: '1e20'; with 2 variables, values must lie between "
          "-6.51539e+18 and 6.51539e+18 for distances to stay finite"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KnnTableRun run(kXY, c.rows);
        run.parameters().primaryKey = c.primaryKey;
        run.parameters().variables = c.variables;
        // These parameters pass run start, even the empty key; the run fails once they meet the
        // table.
        EXPECT_EQ(run.go(), RunOutcome::Failed);
        EXPECT_EQ(run.log.texts(1), c.errors);
        EXPECT_TRUE(run.output().rows.isEmpty());
        EXPECT_EQ(run.op.errorFlag, 1);
    }
}

TEST(KnnRun, EarthDistanceRefusesWhatIsNoLatitudeOrLongitude) {
    struct Case {
        QStringList row;
        QString error;
    };
    // The order of the variables decides their meaning, whatever the columns are called: the first
    // is the latitude, the second the longitude. In the second case -10 is a valid latitude, so
    // only y is reported. Longitudes may go a full turn either way, to -360 or 360.
    const Case cases[] = {
        {{"b", "95", "10"},
         "\nERROR var x is not a latitude in degrees: '95' (it lies between -90 and 90)"},
        {{"b", "-10", "-400"},
         "\nERROR var y is not a longitude in degrees: '-400' (it lies between -360 and 360)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        // The first row is valid, so the error can only come from the case's row.
        KnnTableRun run(kXY, {{"a", "0", "0"}, c.row});
        run.parameters().primaryKey = "id";
        run.parameters().variables = QStringList({"x", "y"});
        run.parameters().distanceDefinition = 4;
        EXPECT_EQ(run.go(), RunOutcome::Failed);
        EXPECT_EQ(run.log.texts(1), QStringList{c.error});
    }
}

TEST(KnnRun, HugeValuesEndTheRunInsteadOfTheSearch) {
    // Squared differences beyond the float range made the projections NaN and the scan endless.
    KnnTableRun run({"id", "x"}, {{"a", "1e20"}, {"b", "0"}});
    run.parameters().primaryKey = "id";
    run.parameters().variables = QStringList({"x"});
    run.parameters().k = 1;
    // 1e20 squared is 1e40, beyond the greatest float of about 3.4e38. The run has to end with a
    // single error; its wording is checked in ErrorsAreLoggedAndLeaveNoOutput.
    EXPECT_EQ(run.go(), RunOutcome::Failed);
    EXPECT_EQ(run.log.texts(1).size(), 1);
}

TEST(KnnRun, TableWithoutRowsHasItsColumnsCheckedAndGetsTheHeader) {
    KnnTableRun run(kXY, {});
    run.parameters().primaryKey = "id";
    run.parameters().variables = QStringList({"x", "y"});
    run.parameters().k = 1;
    // Goes through the layout pass as well as the full run, as a host would, so the header is
    // checked although there is no row to write.
    ASSERT_EQ(run.goAsHost(), RunOutcome::Succeeded);
    EXPECT_EQ(run.output().columns, QStringList({"id", "This_Idx", "NN_Idx_1", "NN_Dist_1"}));
    EXPECT_TRUE(run.output().rows.isEmpty());

    // A misspelt column is reported even when no row would ever be read from it, and only once
    // over both passes.
    KnnTableRun misspelt(kXY, {});
    misspelt.parameters().primaryKey = "id";
    misspelt.parameters().variables = QStringList({"x", "z"});
    EXPECT_EQ(misspelt.goAsHost(), RunOutcome::Failed);
    EXPECT_EQ(misspelt.log.texts(1), QStringList{"\nERROR cannot find column 'z' on pin 0"});
}

TEST(KnnRun, EarthRuleRefusesTheRunBeforeAnyRow) {
    KnnTableRun run({"id", "a", "b", "c"}, {{"p", "1", "2", "3"}});
    run.parameters().primaryKey = "id";
    // All three columns exist in the table, so their number is the only thing to refuse. Refused,
    // unlike Failed, marks an end at run start.
    run.parameters().variables = QStringList({"a", "b", "c"});
    run.parameters().distanceDefinition = 4;
    EXPECT_EQ(run.go(), RunOutcome::Refused);
    EXPECT_EQ(
        run.log.texts(1),
        QStringList(
            {"\nERROR: Earth distance is not defined using 2 variables (latitude&longitude)"}));
    EXPECT_TRUE(run.output().rows.isEmpty());
}

TEST(KnnRun, LayoutOnlyWritesOnePlaceholderRow) {
    KnnTableRun run(kXY, {{"a", "0", "0"}, {"b", "1", "1"}});
    // Must be set before go(), which then lays out the table without searching.
    run.tables.setLayoutOnly(true);
    run.parameters().primaryKey = "id";
    run.parameters().variables = QStringList({"x", "y"});
    run.parameters().k = 2;
    ASSERT_EQ(run.go(), RunOutcome::Succeeded);
    // The key, This_Idx and two pairs for k = 2: 2 + 2 * 2 = 6.
    EXPECT_EQ(run.output().columns.size(), 6);
    // The input has two rows but only the first is written, with its neighbour cells left null.
    EXPECT_EQ(run.output().rows,
              QVector<QStringList>({{"a", "0", QString(), QString(), QString(), QString()}}));
}

TEST(KnnRun, SmallBlocksAndRepeatedRunsGiveTheSameOutput) {
    // Scattered points without duplicates: the first coordinate repeats every 101 rows and the
    // second every 89, so a pair could only come back after 101 * 89 = 8989 rows, far more than
    // 300.
    QVector<QStringList> rows;
    for (int i = 0; i < 300; ++i)
        rows.append({QString("r%1").arg(i), QString::number((i * 37) % 101),
                     QString::number((i * 53) % 89)});
    // Declared outside the loops because each run's tables end with its iteration.
    MemoryTable first;
    // The first size holds all 300 rows in one block, 7 leaves a last block of 6 rows after 42
    // full ones, and 1 puts each row in a block of its own.
    for (int blockSize : {125000, 7, 1}) {
        for (int m : {1, 2}) {
            SCOPED_TRACE(blockSize);
            KnnTableRun run(kXY, rows);
            run.parameters().primaryKey = "id";
            run.parameters().variables = QStringList({"x", "y"});
            run.parameters().blockSize = blockSize;
            run.parameters().m = m;
            // At least the 299 candidates a row can have, so the limit cuts none of them off.
            run.parameters().maxNeighbour = 300;
            run.parameters().optimisticStop = 1;
            run.parameters().seed = 3;
            ASSERT_EQ(run.go(), RunOutcome::Succeeded);
            // The search is exact with these settings, so the axis count changes nothing
            // either, except the order of rows tied at one distance: compare distances.
            if (first.rows.isEmpty()) {
                // The first combination, one block and one axis, becomes the reference for the
                // other five.
                first = run.output();
                continue;
            }
            // Must hold before the loops below index both tables by the same row numbers.
            ASSERT_EQ(run.output().rows.size(), first.rows.size());
            for (int r = 0; r < first.rows.size(); ++r)
                for (int col = 3; col < first.columns.size(); col += 2)
                    ASSERT_EQ(run.output().rows[r][col], first.rows[r][col]) << r << ' ' << col;
        }
    }
}

TEST(KnnRun, StoppedRunEndsWithoutOutput) {
    KnnTableRun run(kXY, {{"a", "0", "0"}, {"b", "1", "1"}});
    run.parameters().primaryKey = "id";
    run.parameters().variables = QStringList({"x", "y"});
    // The stop is asked for before the run begins, so the run meets it at its first check.
    run.tables.stop();
    // A stop has its own outcome and is not reported as a failure, but like one it leaves no rows
    // behind.
    EXPECT_EQ(run.go(), RunOutcome::Stopped);
    EXPECT_TRUE(run.output().rows.isEmpty());
}

TEST(KnnRun, SameSeedSameOutput) {
    // Approximate settings (several axes, an early stop, a small candidate budget), where the
    // pivots drawn from the seed shape the answer: the same seed gives the same table.
    QVector<QStringList> rows;
    // The counter is 64-bit for the products: 2999 * 1299709 is about 3.9e9, more than a 32-bit
    // int holds, and signed overflow is undefined.
    for (qint64 i = 0; i < 3000; ++i)
        rows.append({QString("r%1").arg(i), QString::number((i * 7919) % 1009 / 10.0),
                     QString::number((i * 104729) % 997 / 10.0),
                     QString::number((i * 1299709) % 991 / 10.0)});
    MemoryTable first;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A new action and new tables for each attempt, so that nothing kept in them can make the
        // second answer match the first.
        KnnTableRun run({"id", "a", "b", "c"}, rows);
        run.parameters().primaryKey = "id";
        run.parameters().variables = QStringList({"a", "b", "c"});
        run.parameters().m = 3;
        run.parameters().maxNeighbour = 60;
        run.parameters().optimisticStop = 0.5;
        run.parameters().seed = 11;
        ASSERT_EQ(run.go(), RunOutcome::Succeeded);
        // Whole rows are compared, neighbour numbers included. That is stricter than the test of
        // block sizes, where ties may change places with the axis count; here all the settings are
        // the same.
        if (attempt == 0)
            first = run.output();
        else
            EXPECT_EQ(run.output().rows, first.rows);
    }
}
