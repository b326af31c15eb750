// SPDX-License-Identifier: LicenseRef-Koralith
// The progress texts: counted steps in operators' lines, durations, estimates of the time left.
#include "host/services/progress_text.h"

#include <gtest/gtest.h>

#include <utility>

TEST(ProgressText, CountedStepsAreReadFromOperatorLines) {
    const struct {
        const char *line;
        bool counted;
        const char *what;
        qint64 done;
        qint64 total;
    } cases[] = {
        {"   Distances 20000/1000000 computed", true, "Distances", 20000, 1000000},
        {"   Center 100/300000 placed - Potential: 3.5 - Max_My_Dist=0.2", true, "Center", 100,
         300000},
        {"Starting Distance Computations", false, "", 0, 0},
        {"   Distances 0/1000 computed", false, "", 0, 0}, // nothing done yet: no rate
        {"ratio 5/3", false, "", 0, 0},                    // more than the total: no count
        // Iterations: counted without a total, whatever the word's case.
        {"  K-Means Iteration=3 - Potential=1e-3", true, "K-Means Iteration", 3, 0},
        {"     Best solution after Minor Iteration 9: ER=61.765  nViolations=1", true,
         "Best solution after Minor Iteration", 9, 0},
        {"Lagrangian bound: iteration 57, upper bound 1234.5", true, "Lagrangian bound: iteration",
         57, 0},
        {"  Tabu-swap round 1: ER=60.92", false, "", 0, 0},
        {"K-Means stopped after 11 of at most 50 iterations: no row changed segment", false, "", 0,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        CountedStep step;
        ASSERT_EQ(countedStepOf(QString::fromUtf8(c.line), &step), c.counted);
        if (!c.counted)
            continue;
        EXPECT_EQ(step.what, QString::fromUtf8(c.what));
        EXPECT_EQ(step.done, c.done);
        EXPECT_EQ(step.total, c.total);
    }
}

TEST(ProgressText, Durations) {
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0.0 s"},         {0.44, "0.4 s"},       {12.34, "12.3 s"},
        {59.9, "59.9 s"},     {59.96, "1 min 00 s"}, {245, "4 min 05 s"},
        {7440, "2 h 04 min"}, {-1, "0.0 s"}, // a clock that went back
    };
    for (const auto &c : cases)
        EXPECT_EQ(durationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(ProgressText, StepEstimateFollowsTheStepsRate) {
    StepProgress progress;
    EXPECT_EQ(progress.text(1), QString());
    progress.noteLine(QStringLiteral("Starting Distance Computations"), 2.0);
    progress.noteLine(QStringLiteral("   Distances 250000/1000000 computed"), 3.0);
    // A quarter in one second since the step began: three seconds for the rest.
    EXPECT_EQ(progress.text(3.0),
              QStringLiteral("Distances 250000/1000000 (25%), about 3.0 s left"));
    EXPECT_EQ(progress.text(4.5),
              QStringLiteral("Distances 250000/1000000 (25%), about 1.5 s left"));
    EXPECT_EQ(progress.text(9.0),
              QStringLiteral("Distances 250000/1000000 (25%), about 0.0 s left"));
    progress.noteLine(QStringLiteral("   Distances 500000/1000000 computed"), 6.0);
    EXPECT_EQ(progress.text(6.0),
              QStringLiteral("Distances 500000/1000000 (50%), about 4.0 s left"));
    progress.noteLine(QStringLiteral("   Distances 1000000/1000000 computed"), 8.0);
    EXPECT_EQ(progress.text(8.5), QStringLiteral("Distances 1000000/1000000 (100%)"));

    // Another step starts its own clock with the line before its first count.
    progress.noteLine(QStringLiteral("Placing centres"), 10.0);
    progress.noteLine(QStringLiteral("   Center 100/400 placed"), 12.0);
    EXPECT_EQ(progress.text(12.0), QStringLiteral("Center 100/400 (25%), about 6.0 s left"));
    // A count too soon after its step began gives no estimate yet.
    progress.noteLine(QStringLiteral("   Distances 10/1000 computed"), 12.05);
    EXPECT_EQ(progress.text(12.05), QStringLiteral("Distances 10/1000 (1%)"));

    // An iteration count has no total to estimate from: its line says how it went.
    EXPECT_TRUE(progress.noteLine(QStringLiteral("  K-Means Iteration=3 - Potential=12.5"), 13));
    EXPECT_EQ(progress.text(13.5), QStringLiteral("K-Means Iteration=3 - Potential=12.5"));
    EXPECT_FALSE(progress.noteLine(QStringLiteral("Potential=12.5"), 14));
}

TEST(ProgressText, RunSummary) {
    EXPECT_EQ(runSummary("KNN", 3000, 3000, 1.23, 48.4 * 1024 * 1024, QString()),
              QStringLiteral("KNN: 3000 rows read, 3000 written in 1.2 s, peak memory 48 MiB"));
    EXPECT_EQ(runSummary("AssignmentSolver", 17, 12, 0.3, 1.24 * 1024 * 1024 * 1024, "ER 61.04"),
              QStringLiteral("AssignmentSolver: 17 rows read, 12 written in 0.3 s, peak memory "
                             "1.2 GiB; ER 61.04"));
    for (const auto &[bytes, text] : {std::pair<double, const char *>{512, "512 bytes"},
                                      {9.96 * 1024, "10 KiB"},
                                      {1023.0 * 1024 * 1024, "1023 MiB"}})
        EXPECT_EQ(memoryText(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(ProgressText, ProgressLine) {
    EXPECT_EQ(progressLine(1000, 0, 3.24, QString()),
              QStringLiteral("rows read: 1000, written: 0, 3.2 s"));
    EXPECT_EQ(
        progressLine(1000000, 20, 75, QStringLiteral("Distances 20/100 (20%)")),
        QStringLiteral("rows read: 1000000, written: 20, 1 min 15 s; Distances 20/100 (20%)"));
}
