// SPDX-License-Identifier: LicenseRef-Koralith
// Smart Centers, random seeding, k-means and the retries, on small row sets.
#include "neighbours/core/distance.h"
#include "plugin/support/checked_vector.h"
#include "plugin/support/random.h"
#include "reduction/core/clustering.h"
#include "reduction/core/clustering_work.h"
#include "reduction/core/kmeans.h"
#include "reduction/core/random_seeding.h"
#include "reduction/core/smart_centers.h"
#include "tests/reduction/reduction_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

using namespace reduction;
using reduction_test::view;
using test_support::RecordingRunControl;
using test_support::RowMatrix;

namespace {

// algo chooses the pair of steps: 1 is Smart Centers alone, 2 is random rows followed by k-means,
// and 3 is Smart Centers followed by k-means.
ClusteringSettings settingsFor(int algo, int newSize, int nIter = 10, int nRetry = 1) {
    ClusteringSettings s;
    s.seeding = algo == 2 ? Seeding::RandomRows : Seeding::SmartCenters;
    s.runKMeans = algo != 1;
    s.newSize = newSize;
    s.nIter = nIter;
    s.nRetry = nRetry;
    s.maxDistance = -1; // never near enough: every centre is placed
    s.threadCount = 3;
    return s;
}

// Seeds the process generator on each call, so a result depends on its arguments and not on the
// tests run before. Without a log from the caller, the lines go to a local one that is dropped.
Clustering cluster(const RowMatrix &rows, const ClusteringSettings &settings, int seed = 1,
                   RecordingRunControl *log = nullptr) {
    RecordingRunControl ownLog;
    seedRandom(seed);
    Clustering result;
    EXPECT_EQ(clusterRows(view(rows), settings, log ? *log : ownLog, result), Outcome::Completed);
    return result;
}

// The value after "name=" in a log line.
double numberAfter(const std::string &line, const std::string &name) {
    // Takes the first match, so "Potential" gives the right number only while it stands before
    // "BestPotential" in the line, whose name contains it. In "   Potential=12.5 ..." the match is
    // at 3 and the number starts at 3 + 9 + 1 = 13; stod stops at the first character that is not
    // part of it.
    const auto at = line.find(name + "=");
    return std::stod(line.substr(at + name.size() + 1));
}

} // namespace

TEST(SmartCenters, CentreCountIsCappedByRowCount) {
    RowMatrix rows(3, 2);
    // Different first values keep the three rows distinct, so each can become a centre of its own
    // although ten are asked for.
    for (int i = 0; i < 3; ++i)
        rows.row(i)[0] = float(i);
    const Clustering result = cluster(rows, settingsFor(1, 10));
    EXPECT_EQ(result.centres.rowCount(), 3);
    EXPECT_EQ(result.weights.size(), 3u);
    EXPECT_EQ(result.segmentCount, 3);
}

TEST(SmartCenters, EndsOnceEveryRowIsNearEnough) {
    const RowMatrix rows = reduction_test::uniformRows(200, 3, 5);
    ClusteringSettings settings = settingsFor(1, 50);
    settings.maxDistance = 100.0; // above every distance to the first centre
    // Two and not one: even when the first centre is near enough to all rows, a second is placed
    // before the run ends.
    EXPECT_EQ(cluster(rows, settings).segmentCount, 2);
}

TEST(SmartCenters, IdenticalRowsGiveOneCentre) {
    RowMatrix rows(40, 3);
    for (int i = 0; i < 40; ++i)
        rows.row(i)[0] = rows.row(i)[1] = rows.row(i)[2] = 1.5f;
    // Covers both a single candidate for each centre and a choice among several. With identical
    // rows the first centre leaves every distance at zero, so neither may add another, and that
    // centre takes all 40 rows.
    for (int smartRetry : {1, 3}) {
        SCOPED_TRACE(smartRetry);
        ClusteringSettings settings = settingsFor(1, 10);
        settings.smartRetry = smartRetry;
        const Clustering result = cluster(rows, settings);
        EXPECT_EQ(result.segmentCount, 1);
        EXPECT_EQ(result.weights[0], 40);
    }
}

TEST(SmartCenters, LogsProgressEveryHundredCentres) {
    const RowMatrix rows = reduction_test::uniformRows(350, 2, 9);
    RecordingRunControl log;
    cluster(rows, settingsFor(1, 300), 1, &log);
    const auto lines = log.linesStartingWith("   Center ");
    // Lines appear at 100 and 200 but not at 300, where placing ends.
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // potential's value open.
    EXPECT_EQ(lines[0].rfind("   Center 100/300 placed - Potential: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("   Center 200/300 placed - Potential: ", 0), 0u);
    EXPECT_EQ(log.linesStartingWith("Starting Smart Centers (Global Retry=0)").size(), 1u);
}

TEST(RandomSeeding, TakesRowsInTheOrderOfTheirKeys) {
    const RowMatrix rows = reduction_test::uniformRows(50, 2, 3);
    ClusteringSettings settings = settingsFor(2, 10);
    ClusteringWork work(view(rows), settings);
    seedRandom(7);
    seedWithRandomRows(work);

    // Repeats the key draw with the standard generator under the same seed. The keys go to the
    // rows from the last to the first, so row 49 gets the first draw; counting upwards would give
    // the same keys to other rows.
    std::mt19937 reference(7);
    CheckedVector<std::pair<std::int32_t, int>> keyed(50);
    // Keys compare as signed 32-bit numbers: a draw of 2147483648 or more turns negative and sorts
    // ahead of the smaller draws.
    for (int i = 49; i >= 0; --i)
        keyed[i] = {static_cast<std::int32_t>(reference()), i};
    // Only the key is compared, and the stable sort leaves rows with equal keys in row order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    EXPECT_EQ(work.count, 10);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(work.centres.row(c)[0], rows.row(keyed[c].second)[0]) << "centre " << c;
        EXPECT_EQ(work.centres.row(c)[1], rows.row(keyed[c].second)[1]) << "centre " << c;
    }
}

TEST(KMeans, RunsExactlyOneIterationWithNIterOne) {
    const RowMatrix rows = reduction_test::uniformRows(300, 4, 2);
    // Algorithm 1 is left out because settingsFor switches k-means off for it.
    for (int algo : {2, 3}) {
        SCOPED_TRACE(algo);
        RecordingRunControl log;
        cluster(rows, settingsFor(algo, 20, 1), 1, &log);
        EXPECT_EQ(log.linesStartingWith("  K-Means Iteration=").size(), 1u);
        EXPECT_EQ(
            log.linesStartingWith("Starting k-Means (Global Retry=0)(nRows in new dataset=20)")
                .size(),
            1u);
    }
}

TEST(KMeans, SaysWhyItsIterationsEnded) {
    // The first two cases allow 50 iterations so that they can settle before the limit. The third
    // uses the same rows and size as the second but allows only 2, so the limit ends it.
    const struct {
        const char *name;
        RowMatrix rows;
        int newSize;
        int nIter;
        const char *why;
    } cases[] = {
        {"well apart: the segments settle", reduction_test::clusteredRows(400, 3, 4, 5, 40.0), 4,
         50, "no row changed segment"},
        {"uniform: the potential settles first", reduction_test::uniformRows(3000, 2, 3), 60, 50,
         "the potential fell by less than its threshold of 0.1%"},
        {"cut short", reduction_test::uniformRows(3000, 2, 3), 60, 2,
         "the limit nIter was reached"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRunControl log;
        cluster(c.rows, settingsFor(2, c.newSize, c.nIter), 1, &log);
        const auto ends = log.linesStartingWith("  K-Means stopped after ");
        ASSERT_EQ(ends.size(), 1u);
        // The number in the closing line must equal the count of iteration lines actually logged,
        // so the test needs no fixed iteration count.
        const std::size_t iterations = log.linesStartingWith("  K-Means Iteration=").size();
        EXPECT_EQ(ends[0], "  K-Means stopped after " + std::to_string(iterations) + " of at most "
                               + std::to_string(c.nIter) + " iterations: " + c.why);
    }
}

TEST(KMeans, SegmentWithoutRowsGetsTheZeroVector) {
    // Rows at 5 and 10; the third centre, at 100, gets none of them.
    RowMatrix rows(4, 1);
    rows.row(0)[0] = 5;
    rows.row(1)[0] = 5;
    rows.row(2)[0] = 10;
    rows.row(3)[0] = 10;
    ClusteringSettings settings = settingsFor(2, 3, 2);
    ClusteringWork work(view(rows), settings);
    // No seeding step runs here, so the count and the starting centres are set by hand.
    work.count = 3;
    // The first pass puts the rows at 5 in segment 0 and those at 10 in segment 1, giving the
    // means 5 and 10, and 0 for the empty third segment. In the second pass the centre at 0 wins
    // no row either, since each row lies exactly on its own mean.
    const float centres[] = {5, 10, 100};
    for (int c = 0; c < 3; ++c)
        work.centres.setRow(c, &centres[c]);
    KMeansAccumulators accumulators(settings.threadCount, 3, 1);
    RecordingRunControl log;
    double previous = 0;
    ASSERT_EQ(runKMeans(work, accumulators, 0, previous, log), Outcome::Completed);
    // The second pass ran on the means of the first, which are the published centres.
    EXPECT_EQ(work.centres.row(0)[0], 5.0f);
    EXPECT_EQ(work.centres.row(1)[0], 10.0f);
    EXPECT_EQ(work.centres.row(2)[0], 0.0f);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(work.distances[r], 0.0);
}

// Every output row's distance is the distance to the centre published beside it, for every
// algorithm, distance, retry count and iteration count.
TEST(Clustering, PublishedCentresAreThoseTheDistancesWereMeasuredTo) {
    const RowMatrix rows = reduction_test::clusteredRows(400, 5, 7, 11, 4.0);
    for (int algo : {1, 2, 3}) {
        for (int definition = 0; definition <= 3; ++definition) {
            for (int nRetry : {1, 3}) {
                for (int nIter : {1, 2, 5}) {
                    SCOPED_TRACE("algo " + std::to_string(algo) + " distance "
                                 + std::to_string(definition) + " nRetry " + std::to_string(nRetry)
                                 + " nIter " + std::to_string(nIter));
                    // The single iteration matters most: k-means computes new means after a pass,
                    // and publishing those beside distances measured to the old centres would
                    // break the equality below.
                    ClusteringSettings settings = settingsFor(algo, 12, nIter, nRetry);
                    settings.distance = neighbours::Distance::ofDefinition(definition);
                    const Clustering result = cluster(rows, settings, 3 + nIter);
                    // The weights are counted again from the segments, so they must agree with the
                    // assignment published beside them.
                    CheckedVector<int> weights(result.weights.size(), 0);
                    for (int r = 0; r < 400; ++r) {
                        const int segment = result.segments[r];
                        ASSERT_GE(segment, 0);
                        ASSERT_LT(segment, result.segmentCount);
                        ++weights[segment];
                        // Exact equality is intended: the same function on the same floats gives
                        // the same double, so a centre changed after the measuring shows up even
                        // when the shift is tiny.
                        ASSERT_EQ(settings.distance(5, rows.row(r), result.centres.row(segment)),
                                  result.distances[r])
                            << "row " << r;
                    }
                    EXPECT_EQ(weights, result.weights);
                }
            }
        }
    }
}

TEST(Clustering, KeepsTheRetryWithTheLowestPotential) {
    const RowMatrix rows = reduction_test::uniformRows(500, 3, 21);
    for (int algo : {1, 2, 3}) {
        SCOPED_TRACE(algo);
        RecordingRunControl log;
        const Clustering result = cluster(rows, settingsFor(algo, 15, 3, 4), 5, &log);
        // Four retries, each of which must log one potential line.
        const auto lines = log.linesStartingWith("   Potential=");
        ASSERT_EQ(lines.size(), 4u);
        double lowest = 1e300;
        double previousBest = 1e300;
        for (const std::string &line : lines) {
            const double potential = numberAfter(line, "Potential");
            const double best = numberAfter(line, "BestPotential");
            lowest = std::min(lowest, potential);
            EXPECT_LE(best, previousBest);
            // BestPotential has to be the running minimum, this retry included. Both numbers are
            // parsed from the same log format, so they can be compared exactly.
            EXPECT_EQ(best, lowest);
            previousBest = best;
        }
        // The log holds potentials as formatted text, so the result is put through the same
        // formatting before the two are compared.
        EXPECT_EQ(logNumber(result.potential), logNumber(lowest));
        double sum = 0;
        for (double d : result.distances)
            sum += d;
        // The tolerance is relative because adding the distances in another order can change the
        // last digits.
        EXPECT_NEAR(sum, result.potential, 1e-9 * result.potential);
    }
}

TEST(Clustering, SameSeedGivesTheSameResult) {
    const RowMatrix rows = reduction_test::uniformRows(300, 4, 8);
    for (int algo : {1, 2, 3}) {
        SCOPED_TRACE(algo);
        ClusteringSettings settings = settingsFor(algo, 10, 5, 2);
        // Two candidates for each centre and two retries make the run draw and choose more often,
        // so a choice that depended on anything but the seed has more chances to show.
        settings.smartRetry = 2;
        const Clustering first = cluster(rows, settings, 42);
        const Clustering second = cluster(rows, settings, 42);
        // The comparisons are exact although settingsFor asks for three threads, so the order in
        // which threads finish must not reach the result.
        EXPECT_EQ(first.segments, second.segments);
        EXPECT_EQ(first.distances, second.distances);
        EXPECT_EQ(first.weights, second.weights);
        for (int c = 0; c < first.segmentCount; ++c)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(first.centres.row(c)[j], second.centres.row(c)[j]);
    }
}

TEST(SmartCenters, StopIsHonouredBetweenTheCandidatesOfOneCentre) {
    // A million candidates for the second centre: without a stop between them this runs for
    // minutes; the run answers running() twice, then stops.
    const RowMatrix rows = reduction_test::uniformRows(300, 2, 4);
    ClusteringSettings settings = settingsFor(1, 20);
    settings.smartRetry = 1000000;
    // The argument is how many times running() answers yes. Two lets the run get under way, so the
    // stop falls among the candidates and not before the work begins.
    RecordingRunControl stopped(2);
    Clustering result;
    seedRandom(1);
    EXPECT_EQ(clusterRows(view(rows), settings, stopped, result), Outcome::Stopped);
}

TEST(Clustering, StopsWhenTheRunIsStopped) {
    const RowMatrix rows = reduction_test::uniformRows(300, 2, 4);
    for (int algo : {1, 2, 3}) {
        SCOPED_TRACE(algo);
        // With 0 the first question already gets a no, so all three algorithms must notice the
        // stop without finishing.
        RecordingRunControl stopped(0);
        Clustering result;
        seedRandom(1);
        EXPECT_EQ(clusterRows(view(rows), settingsFor(algo, 20), stopped, result),
                  Outcome::Stopped);
        // A stopped run leaves the caller's result without segments, so no partial assignment can
        // be taken for a finished one.
        EXPECT_TRUE(result.segments.empty());
    }
}
