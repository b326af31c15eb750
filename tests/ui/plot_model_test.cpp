// SPDX-License-Identifier: LicenseRef-Koralith
// The plots' data from run tables, without a display: joins of output and input, colours,
// sizes, samples, principal axes, and the reasons given when there is nothing to draw.
#include "host/studio/plots/assignment_plot.h"
#include "host/studio/plots/plot_axes.h"
#include "host/studio/plots/plot_palette.h"
#include "host/studio/plots/reduction_plot.h"
#include "host/studio/plots/row_sample.h"
#include "host/studio/plots/run_plot.h"
#include "host/studio/plots/run_record.h"
#include "tests/support/csv_fixture.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <ostream>

// Failures show texts and points as they read.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
// These overloads stand outside the unnamed namespace because GoogleTest finds PrintTo by
// argument-dependent lookup, which searches the namespace of the Qt types.
void PrintTo(const QPointF &p, std::ostream *out) { *out << '(' << p.x() << ", " << p.y() << ')'; }
void PrintTo(const QLineF &l, std::ostream *out) {
    *out << '(' << l.x1() << ", " << l.y1() << ")-(" << l.x2() << ", " << l.y2() << ')';
}

namespace {

MemoryTable table(const QStringList &columns, const QVector<QStringList> &rows) {
    return MemoryTable{columns, rows};
}

// Builds a successful run that the tests then alter one field at a time. The variables a and b
// must be columns of both the input file and the output table, and algo 3 is what the plot's title
// spells out as its method.
RunRecord reductionRun(const QString &input, const MemoryTable &output) {
    RunRecord run;
    run.operatorName = QStringLiteral("DatasetReduction");
    run.parameters = {{"primaryKey", "id"}, {"algo", "3"}};
    run.list = {"a", "b"};
    run.inputFiles = {input};
    run.outcome = RunOutcome::Succeeded;
    run.output = output;
    return run;
}

// The order matters: a test below renames columns 1 and 5 by index to take away Segment and the
// centre column b.
const QStringList kClusteredColumns
    = {"id", "Segment", "Segment_Weight", "DistanceToClosestCenter", "a", "b"};

// Six rows in two segments (numbered 7 and 2), their centres at (1, 1) and (10, 10).
MemoryTable twoSegments() {
    // Each row repeats the weight and centre of its segment. The weight is the segment's number of
    // rows, 4 for segment 7 and 2 for segment 2, and the keys come in the order of the input.
    return table(kClusteredColumns, {{"r1", "7", "4", "0.5", "1", "1"},
                                     {"r2", "2", "2", "0.1", "10", "10"},
                                     {"r3", "7", "4", "0.5", "1", "1"},
                                     {"r4", "7", "4", "0.2", "1", "1"},
                                     {"r5", "2", "2", "0.3", "10", "10"},
                                     {"r6", "7", "4", "0.4", "1", "1"}});
}

// The centres of twoSegments() are the means of these rows: for segment 7, a is (0.5 + 1.5 + 1 +
// 1) / 4 = 1. The text 10.1 occurs once, so a test can replace it to spoil exactly one cell.
const QByteArray kSixRows
    = "id,a,b\nr1,0.5,1\nr2,10,9.9\nr3,1.5,1\nr4,1,0.8\nr5,10,10.1\nr6,1,1.2\n";

} // namespace

TEST(RowSample, KeepsSmallTablesAndDrawsAFixedSubsetOfLargeOnes) {
    // A table below the limit comes back whole, as the indices of its rows from 0.
    EXPECT_EQ(sampleRows(3, 5), (QVector<int>{0, 1, 2}));
    const QVector<int> drawn = sampleRows(100000, 5000);
    ASSERT_EQ(drawn.size(), 5000);
    EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
    // A set drops duplicates, so an unchanged size shows that no row was drawn twice.
    EXPECT_EQ(QSet<int>(drawn.begin(), drawn.end()).size(), 5000);
    EXPECT_GE(drawn.first(), 0);
    EXPECT_LT(drawn.last(), 100000);
    EXPECT_GT(drawn.last() - drawn.first(), 90000); // spread over the table, not its start
    // A second call must draw the same rows, or the same run would give a different picture each
    // time it is plotted.
    EXPECT_EQ(drawn, sampleRows(100000, 5000));
}

TEST(PlotAxes, PrincipalAxesFollowTheSpreadOfTheRows) {
    // Rows along (1, 1, 0), a little spread along (1, -1, 0), none along the third variable.
    InputRows rows;
    rows.variables = {"u", "v", "w"};
    // Gives 202 rows with mean (0, 0, 5). The variance of along is 50 * 51 / 3 = 850 and that of
    // across is 1, so the first axis holds 850 / 851 of the spread, 99.88 %, and the titles below
    // round the shares to 100 % and 0 %.
    for (int along = -50; along <= 50; ++along) {
        for (const int across : {-1, 1}) {
            rows.keys.append(QString::number(rows.keys.size()));
            // The values lie in one flat array, row after row, three to a key.
            rows.values.insert(rows.values.end(),
                               {float(along + across), float(along - across), 5.f});
        }
    }
    const PlotAxes axes(rows);
    ASSERT_EQ(axes.names(), (QStringList{"u", "v", "w", "Principal axis 1", "Principal axis 2"}));
    // Indices 0 to 2 are the variables themselves and the principal axes follow them, so a table
    // of three variables opens on axes 3 and 4.
    EXPECT_EQ(axes.firstX(), 3);
    EXPECT_EQ(axes.firstY(), 4);
    EXPECT_EQ(axes.title(0), "u");
    EXPECT_EQ(axes.title(3), "Principal axis 1 (100 %)");
    EXPECT_EQ(axes.title(4), "Principal axis 2 (0 %)");
    // Positions are compared as differences from the mean, so the checks hold wherever an axis has
    // its origin. One step along (1, 1) has the length sqrt(2).
    const float onFirst[] = {1, 1, 5};
    const float onSecond[] = {1, -1, 5};
    const float mean[] = {0, 0, 5};
    // The first axis measures the position along (1, 1), the second across it.
    EXPECT_NEAR(axes.valueOf(3, onFirst) - axes.valueOf(3, mean), std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(axes.valueOf(4, onFirst) - axes.valueOf(4, mean), 0, 1e-6);
    // The absolute value is taken because a principal axis may point either way along its line;
    // for the first axis the check above does fix the direction.
    EXPECT_NEAR(std::fabs(axes.valueOf(4, onSecond) - axes.valueOf(4, mean)), std::sqrt(2.0), 1e-6);

    // With only two variables the plot opens on those two, and choosing them must work without a
    // single row.
    InputRows two;
    two.variables = {"x", "y"};
    EXPECT_EQ(PlotAxes(two).firstX(), 0);
    EXPECT_EQ(PlotAxes(two).firstY(), 1);
}

TEST(ReductionPlot, ColoursRowsBySegmentAndSizesCentresByWeight) {
    FileFixture files;
    ReductionResult result;
    QString why;
    // The reader joins the output to the input file by row and leaves its reason in why when it
    // cannot, which the failure message then shows.
    ASSERT_TRUE(readReductionResult(reductionRun(files.write("in.csv", kSixRows), twoSegments()),
                                    &result, &why))
        << qPrintable(why);
    const PlotAxes axes(result.rows);
    // Axes 0 and 1 are the variables a and b, not principal axes, so the expected points are plain
    // input values.
    const ScatterPlot plot = reductionScatter(result, axes, 0, 1);

    // Segments ranked in increasing order: 2 gets the first colour, 7 the second.
    ASSERT_EQ(plot.groups.size(), 2);
    EXPECT_EQ(plot.groups[0].name, "Segment 2 (2 rows)");
    EXPECT_EQ(plot.groups[0].colour, segmentColour(0));
    // As the operator held them: 32-bit floats.
    EXPECT_EQ(plot.groups[0].points, (QVector<QPointF>{{10, double(9.9f)}, {10, double(10.1f)}}));
    // The legend keeps the segment's own number, 7, while the colour goes by its rank, 1.
    EXPECT_EQ(plot.groups[1].name, "Segment 7 (4 rows)");
    EXPECT_EQ(plot.groups[1].colour, segmentColour(1));
    EXPECT_EQ(plot.groups[1].points.size(), 4);
    ASSERT_EQ(plot.markers.size(), 2);
    // The heavier centre first, and larger.
    EXPECT_EQ(plot.markers[0].at, QPointF(1, 1));
    EXPECT_EQ(plot.markers[0].colour, segmentColour(1));
    // The markers are ordered by weight and the groups by segment number, so the two lists run in
    // opposite orders here; a marker is matched to its group by colour, not by index.
    EXPECT_EQ(plot.markers[1].at, QPointF(10, 10));
    EXPECT_GT(plot.markers[0].diameter, plot.markers[1].diameter);
    EXPECT_EQ(plot.markers[0].diameter, 26);
    // The largest diameter is 26 = 7.8 + 18.2, and the second part shrinks with the square root of
    // the weight relative to the heaviest. For 2 / 4 that gives about 20.67.
    EXPECT_NEAR(plot.markers[1].diameter, 7.8 + 18.2 * std::sqrt(0.5), 1e-9); // area by weight
    EXPECT_EQ(plot.xTitle, "a");
    EXPECT_EQ(plot.yTitle, "b");
    EXPECT_EQ(plot.title, "6 rows in 2 segments (Smart Centers + k-means)");
    EXPECT_TRUE(plot.bounds.contains(QPointF(0.5, 1)));
    EXPECT_TRUE(plot.bounds.contains(QPointF(10, 10.1)));
    // The bounds may leave a margin around the points, but less than 1.5 to the left of the
    // smallest a, 0.5.
    EXPECT_GT(plot.bounds.left(), -1);
}

TEST(ReductionPlot, ManySegmentsCycleThePaletteAndLargeTablesAreSampled) {
    // 12000 rows in 300 groups of 40 (N-by-N: the segment alone, no centres).
    QByteArray input = "id,a,b\n";
    QVector<QStringList> rows;
    // Row r lies at (r % 97, r / 97), so no two rows share a point, and r % 300 deals the rows out
    // evenly, 40 to each segment.
    for (int r = 0; r < 12000; ++r) {
        input += "k" + QByteArray::number(r) + "," + QByteArray::number(r % 97) + ","
                 + QByteArray::number(r / 97) + "\n";
        rows.append({QStringLiteral("k%1").arg(r), QString::number(r % 300)});
    }
    FileFixture files;
    RunRecord run = reductionRun(files.write("in.csv", input), table({"id", "Segment"}, rows));
    // This replaces the whole parameter map, so algo is gone and the reduction factor of 40
    // decides the wording of the title.
    run.parameters = {{"primaryKey", "id"}, {"reductionFactor", "40"}};
    const RunPlot plot = plotOfRun(run);
    ASSERT_TRUE(plot.drawable()) << qPrintable(plot.unavailable);
    const ScatterPlot scatter = plot.scatter(plot.axes->firstX(), plot.axes->firstY());
    // There is one group for each colour, not for each segment: 300 segments over 10 colours put
    // 30 segments in each group.
    ASSERT_EQ(scatter.groups.size(), kSegmentColours);
    int drawn = 0;
    QSet<Rgb> colours;
    for (const PointGroup &group : scatter.groups) {
        EXPECT_TRUE(group.name.isEmpty()); // no legend entry stands for 30 segments
        colours.insert(group.colour);
        drawn += int(group.points.size());
    }
    EXPECT_EQ(colours.size(), kSegmentColours);
    // The limit applies to all groups together, so their points are summed before the comparison.
    EXPECT_EQ(drawn, kReductionRowsDrawn);
    EXPECT_TRUE(scatter.markers.isEmpty());
    EXPECT_EQ(scatter.title, "12000 rows in 300 segments (groups of 40 nearest rows)\n10000 of the "
                             "rows drawn at random; colours repeat every 10 segments");
}

TEST(RunPlot, SaysWhyInOneLineWhenThereIsNothingToDraw) {
    FileFixture files;
    const QString input = files.write("in.csv", kSixRows);
    // Three inputs that fail in different ways: one has a single row for the output's six, one has
    // x in place of r5's b, and the last is a path at which no file is written.
    const QString shorter = files.write("shorter.csv", "id,a,b\nr1,1,1\n");
    const QString text = files.write("text.csv", QByteArray(kSixRows).replace("10.1", "x"));
    const QString gone = files.path("gone.csv");
    struct Case {
        const char *name;
        // std::function holds both the plain lambdas and those that capture the paths above by
        // reference.
        std::function<void(RunRecord &)> change;
        QString why;
    };
    // Messages count rows from 1, so the altered rows[2] is reported as output row 3. The reason
    // for the absent file ends in the system's own wording.
    const Case cases[] = {
        {"failed", [](RunRecord &r) { r.outcome = RunOutcome::Failed; }, "the run failed"},
        {"stopped", [](RunRecord &r) { r.outcome = RunOutcome::Stopped; },
         "the run was stopped before it wrote its table"},
        {"no rows", [](RunRecord &r) { r.output.rows.clear(); }, "the run wrote no rows"},
        {"one variable", [](RunRecord &r) { r.list = {"a"}; },
         "the run had 1 variable(s); a scatter needs two"},
        {"no segment column", [](RunRecord &r) { r.output.columns[1] = "Cluster"; },
         "the output has no column 'Segment'"},
        {"a centre column missing", [](RunRecord &r) { r.output.columns[5] = "c"; },
         "the output has no centre column 'b'"},
        {"input changed", [&](RunRecord &r) { r.inputFiles = {shorter}; },
         "the input has 1 rows for the output's 6: it changed after the run"},
        {"another key", [](RunRecord &r) { r.output.rows[2][0] = "r9"; },
         "output row 3 has the key 'r9' where the input has 'r3': it changed after the run"},
        {"input gone", [&](RunRecord &r) { r.inputFiles = {gone}; },
         gone + ": cannot open: No such file or directory"},
        {"text in a variable", [&](RunRecord &r) { r.inputFiles = {text}; },
         text + ", data row 5: b is not a number: 'x'"},
        {"another operator", [](RunRecord &r) { r.operatorName = "Sorter"; }, "Sorter has no plot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh run and changes one thing, so the reason found can come
        // only from that change.
        RunRecord run = reductionRun(input, twoSegments());
        c.change(run);
        const RunPlot plot = plotOfRun(run);
        EXPECT_FALSE(plot.drawable());
        // The cases list the bare reason; the prefix and the full stop are added to each of them
        // alike.
        EXPECT_EQ(plot.unavailable, "No plot: " + c.why + ".");
    }
}

TEST(NeighbourPlot, JoinsTheKeptRowsAndDrawsTheLinksToTheirNeighbours) {
    // Row b has 0 in both selection columns: the search left it out, and This_Idx skips it.
    FileFixture files;
    RunRecord run;
    run.operatorName = QStringLiteral("KNN");
    run.parameters = {{"primaryKey", "id"}, {"from", "f"}, {"to", "t"}};
    run.list = {"x", "y"};
    // The last two columns are the selections named by from and to: a is in both, c only in to and
    // d only in from. A row stays in the plot when at least one of them is 1.
    run.inputFiles = {files.write("in.csv", "id,x,y,f,t\na,0,0,1,1\nb,5,5,0,0\nc,3,4,0,1\n"
                                            "d,6,8,1,0\n")};
    run.outcome = RunOutcome::Succeeded;
    // The indices number the kept rows, so 1 means c at (3, 4) and not b, the second row of the
    // input. A null cell means that there is no neighbour at that rank.
    run.output = table({"id", "This_Idx", "NN_Idx_1", "NN_Dist_1", "NN_Idx_2", "NN_Dist_2"},
                       {{"a", "0", "1", "5", "2", "10"},
                        {"c", "1", QString(), QString(), QString(), QString()},
                        {"d", "2", "1", "5", QString(), QString()}});
    const RunPlot plot = plotOfRun(run);
    ASSERT_TRUE(plot.drawable()) << qPrintable(plot.unavailable);
    EXPECT_FALSE(plot.fixedAxes);
    const ScatterPlot scatter = plot.scatter(0, 1);
    ASSERT_EQ(scatter.groups.size(), 1);
    EXPECT_EQ(scatter.groups[0].points, (QVector<QPointF>{{0, 0}, {3, 4}, {6, 8}}));
    // One link is drawn for each filled neighbour cell, from the row to its neighbour: two from a,
    // one from d and none from c.
    EXPECT_EQ(scatter.edges, (QVector<QLineF>{{0, 0, 3, 4}, {0, 0, 6, 8}, {6, 8, 3, 4}}));
    ASSERT_EQ(scatter.labels.size(), 3); // few rows carry their keys
    EXPECT_EQ(scatter.labels[1].text, "c");
    EXPECT_EQ(scatter.title, "The 2 nearest neighbours of 3 rows (L2)");
    EXPECT_EQ(scatter.xUnitInYUnits, 0);

    // A neighbour that is no kept row means the input is not the run's.
    run.output.rows[0][2] = "3";
    // The kept rows are numbered 0 to 2, so 3 is the first index out of range, even though the
    // input file has a fourth row.
    EXPECT_EQ(plotOfRun(run).unavailable,
              "No plot: output row 1 names the neighbour '3', which is no row.");
}

TEST(NeighbourPlot, EarthRowsLieOnAMapOfLongitudeAcrossAndLatitudeUp) {
    FileFixture files;
    RunRecord run;
    run.operatorName = QStringLiteral("KNN");
    // The value 4 selects distances on the Earth, which makes the plot a map and fixes its axes.
    run.parameters = {{"primaryKey", "city"}, {"distanceDefinition", "4"}};
    run.list = {"lat", "lon"};
    // The two latitudes have the mean 47.31 degrees, whose cosine, about 0.678, is the scale
    // expected of the map below.
    run.inputFiles = {files.write("cities.csv", "city,lat,lon\nParis,48.8566,2.3522\n"
                                                "Lyon,45.764,4.8357\n")};
    run.outcome = RunOutcome::Succeeded;
    run.output = table({"city", "This_Idx", "NN_Idx_1", "NN_Dist_1"},
                       {{"Paris", "0", "1", "392"}, {"Lyon", "1", "0", "392"}});
    const RunPlot plot = plotOfRun(run);
    ASSERT_TRUE(plot.drawable()) << qPrintable(plot.unavailable);
    EXPECT_TRUE(plot.fixedAxes);
    // The variables are listed as latitude, then longitude, but the first axes put longitude
    // across, so the map does not simply take them in order.
    const ScatterPlot scatter = plot.scatter(plot.axes->firstX(), plot.axes->firstY());
    EXPECT_EQ(scatter.xTitle, "Longitude (lon, degrees)");
    EXPECT_EQ(scatter.yTitle, "Latitude (lat, degrees)");
    ASSERT_EQ(scatter.groups[0].points.size(), 2);
    // The tolerance allows for 32-bit floats, which near 48.86 lie about 0.000004 apart.
    EXPECT_NEAR(scatter.groups[0].points[0].x(), 2.3522, 1e-5);
    EXPECT_NEAR(scatter.groups[0].points[0].y(), 48.8566, 1e-5);
    // A degree of longitude is shorter than one of latitude by the cosine of the latitude.
    EXPECT_NEAR(scatter.xUnitInYUnits, std::cos((48.8566 + 45.764) / 2 * M_PI / 180), 1e-6);
    EXPECT_EQ(scatter.title, "The 1 nearest neighbours of 2 rows (kilometres on the Earth)");
}

TEST(AssignmentPlot, QuantitiesGivenAgainstTheMaximaAndRevenueAgainstTheBound) {
    // Mug and Cap take part; Sticker has a maximum of 0 and is a constant column.
    FileFixture files;
    RunRecord run;
    run.operatorName = QStringLiteral("AssignmentSolver");
    run.parameters = {{"primaryKey", "CustomerId"}};
    run.list = {"Mug", "Cap", "Sticker"};
    // No customers file is written at this path: the chart takes the customers from the output and
    // reads only the products file.
    run.inputFiles = {files.path("customers.csv"),
                      files.write("products.csv", "ProductName,Margin,MaxQuantity\n"
                                                  "Mug,4.5,3\nCap,6.5,2.9\nSticker,1,0\n")};
    run.outcome = RunOutcome::Succeeded;
    // ER sums the revenue of the products actually given: C1 has 2 for Mug and not the 1 for Cap,
    // and C2 has 1.5 + 3 = 4.5. The total is 6.5. Sticker has no ER_ column because it takes no
    // part.
    run.output = table({"CustomerId", "Mug", "Cap", "ER_Mug", "ER_Cap", "ER", "Sticker"},
                       {{"C1", "1", "0", "2", "1", "2", "0"},
                        {"C2", "1", "1", "1.5", "3", "4.5", "0"},
                        {"C3", "0", "0", "0.5", "0.25", "0", "0"}});
    // The gap is taken relative to the bound: (7.5 - 6.5) / 7.5 = 13.33 %.
    run.upperBound = 7.5;
    RunPlot plot = plotOfRun(run);
    ASSERT_TRUE(plot.drawable()) << qPrintable(plot.unavailable);
    ASSERT_EQ(plot.charts.size(), 2);
    const BarChart &quantities = plot.charts[0];
    EXPECT_EQ(quantities.categories, (QStringList{"Mug", "Cap", "Sticker\n(max 0)"}));
    ASSERT_EQ(quantities.sets.size(), 2);
    // The first set counts the customers with a 1 in the product's column: C1 and C2 for Mug, C2
    // alone for Cap.
    EXPECT_EQ(quantities.sets[0].values, (QVector<double>{2, 1, 0}));
    EXPECT_EQ(quantities.sets[1].values, (QVector<double>{3, 2, 0})); // 2.9 counts as 2
    EXPECT_EQ(
        quantities.title,
        "Customers given each product against its maximum\n3 customers, expected revenue 6.50");
    const BarChart &gap = plot.charts[1];
    EXPECT_EQ(gap.sets[0].values, (QVector<double>{7.5, 6.5}));
    EXPECT_EQ(gap.title,
              "Expected revenue against the upper bound\n6.50 is within 13.33 % of 7.50");

    // Without the Lagrangian start there is no bound; names from the table take its rows in order.
    run.upperBound.reset();
    run.parameters.insert("useNameFromList", "0");
    run.inputFiles[1] = files.write("products2.csv", "ProductName,Margin,MaxQuantity\n"
                                                     "Sticker,1,0\nMug,4.5,5\nCap,6.5,4\n");
    plot = plotOfRun(run);
    // Without a bound the second chart is left out, while the quantities are still drawn.
    ASSERT_EQ(plot.charts.size(), 1);
    // The maxima follow their products and not the file's rows: Sticker comes first in the table
    // but keeps its 0 in the last place.
    EXPECT_EQ(plot.charts[0].sets[1].values, (QVector<double>{5, 4, 0}));

    // Column 3 is ER_Mug. Renaming it alone withholds the whole plot, although Cap still has its
    // ER_Cap.
    run.output.columns[3] = "Revenue_Mug";
    EXPECT_EQ(plotOfRun(run).unavailable,
              "No plot: the output has no product columns with their 'ER_' columns.");
}

TEST(AssignmentPlot, ReadsTheBoundAndTheGapOfTheRunsHeadline) {
    RunRecord run;
    // A headline with neither a bound nor a proof of optimality returns false and leaves the bound
    // unset.
    EXPECT_FALSE(noteBoundHeadline({{"ER", "41.79"}, {"customers served", "1 of 1"}}, &run));
    EXPECT_FALSE(run.upperBound);
    EXPECT_TRUE(noteBoundHeadline({{"ER", "41.79"},
                                   {"gap", "0.4905%"},
                                   {"upper bound", "41.97"},
                                   {"customers served", "1 of 1"}},
                                  &run));
    EXPECT_EQ(run.upperBound, 41.97);
    // The gap is stored in percent, as written but without its sign, and not as a fraction.
    EXPECT_EQ(run.boundGap, 0.4905);
    EXPECT_FALSE(run.optimal);

    // The chart gives the solver's gap, from its exact values, over one of the rounded ones.
    FileFixture files;
    run.operatorName = QStringLiteral("AssignmentSolver");
    run.inputFiles = {QString(), files.write("products.csv", "ProductName,Margin,MaxQuantity\n"
                                                             "Mug,1,5\n")};
    run.outcome = RunOutcome::Succeeded;
    run.output = table({"id", "Mug", "ER_Mug", "ER"}, {{"C1", "1", "41.79", "41.79"}});
    const RunPlot plot = plotOfRun(run);
    ASSERT_EQ(plot.charts.size(), 2) << qPrintable(plot.unavailable);
    // The rounded figures would give (41.97 - 41.79) / 41.97 = 0.43 %, so the 0.49 in the title
    // can come only from the stored gap of 0.4905.
    EXPECT_EQ(plot.charts[1].title,
              "Expected revenue against the upper bound\n41.79 is within 0.49 % of 41.97");

    // A proved optimum is its own bound.
    RunRecord optimal = run;
    // The bound and the gap are cleared in the copy so that the second chart can come only from
    // the mark of optimality.
    optimal.upperBound.reset();
    optimal.boundGap.reset();
    EXPECT_TRUE(noteBoundHeadline({{"ER", "41.79"}, {"optimal", ""}}, &optimal));
    EXPECT_TRUE(optimal.optimal);
    const RunPlot proved = plotOfRun(optimal);
    ASSERT_EQ(proved.charts.size(), 2);
    EXPECT_EQ(proved.charts[1].title, "Expected revenue against the upper bound\n41.79 is optimal");
    // Both bars have the height of the revenue itself, since nothing lies between a proved optimum
    // and its bound.
    EXPECT_EQ(proved.charts[1].sets[0].values, (QVector<double>{41.79, 41.79}));
}
