// SPDX-License-Identifier: LicenseRef-Koralith
// Smart Centers in one parallel region against a plain serial seeding with the same sums.
#include "neighbours/core/distance.h"
#include "neighbours/core/thread_share.h"
#include "plugin/support/random.h"
#include "reduction/core/clustering_work.h"
#include "reduction/core/distance_draw.h"
#include "reduction/core/smart_centers.h"
#include "tests/reduction/reduction_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace reduction;
using test_support::RecordingRunControl;
using test_support::RowMatrix;

namespace {

// Checks the parallel Smart Centers placement against a serial reference that must agree exactly.
// serialSmartCenters adds one centre at a time, drawing rows by their distance to the centres so
// far and summing through teamSum, and returns the result as a Seeded. The first test reseeds the
// generator before each of the two runs, then compares centres, segments, distances and potential;
// the second stops a run early and expects the placement to report it.
struct Seeded {
    std::vector<int> centreRows; // the row each centre was copied from
    std::vector<int> segments;
    std::vector<double> distances;
    double potential = 0.0;
};

// The sum a team of `team` threads forms: each thread its static share in row order, the
// threads' sums then in thread order.
double teamSum(const std::vector<double> &values, int team) {
    double total = 0.0;
    for (int t = 0; t < team; ++t) {
        const neighbours::ThreadShare<int> share
            = neighbours::staticScheduleShare(static_cast<int>(values.size()), team, t);
        // Floating-point sums depend on grouping: (0.1 + 0.2) + 0.3 gives 0.6000000000000001, but
        // 0.1 + (0.2 + 0.3) gives 0.6. The potential steers later draws, so the grouping has to
        // follow the team size.
        double sum = 0.0;
        for (int r = share.begin; r < share.end; ++r)
            sum += values[r];
        total += sum;
    }
    return total;
}

// The seeding written out one step after the other, on one thread.
Seeded serialSmartCenters(const RowMatrix &rows, const ClusteringSettings &s, int team) {
    const int n = rows.rowCount();
    const int capacity = std::min(n, s.newSize);
    auto distanceTo = [&](int r, int centreRow) {
        return s.distance(rows.variableCount(), rows.row(r), rows.row(centreRow));
    };
    Seeded out;
    // The generator must be seeded before the call. One draw goes to the first centre, then one to
    // each candidate: newSize 40 with smartRetry 3 takes 1 + 39 * 3 = 118 draws if nothing ends
    // the seeding early.
    out.centreRows.push_back(static_cast<int>(genrandReal() * n));
    out.segments.assign(n, 0);
    out.distances.resize(n);
    for (int r = 0; r < n; ++r)
        out.distances[r] = distanceTo(r, out.centreRows[0]);
    out.potential = teamSum(out.distances, team);
    for (int k = 1; k < capacity; ++k) {
        int best = -1;
        double bestPotential = 0.0;
        for (int attempt = 0; attempt < std::max(1, s.smartRetry); ++attempt) {
            const int row
                = pickRowByDistance(out.distances.data(), n, out.potential, genrandReal());
            // Candidates already tried in this round are dropped, so distances and potential still
            // describe the centres placed before it.
            if (row < 0)
                return out;
            std::vector<double> kept(n);
            for (int r = 0; r < n; ++r)
                kept[r] = std::min(out.distances[r], distanceTo(r, row));
            const double potential = teamSum(kept, team);
            // Strictly less, so the earliest candidate wins a tie.
            if (best < 0 || potential < bestPotential) {
                best = row;
                bestPotential = potential;
            }
        }
        out.centreRows.push_back(best);
        for (int r = 0; r < n; ++r) {
            const double d = distanceTo(r, best);
            // A row equally far from two centres stays in the segment of the earlier one.
            if (d < out.distances[r]) {
                out.distances[r] = d;
                out.segments[r] = k;
            }
        }
        // Both branches give the same value, because the winner's kept distances equal the ones
        // just updated.
        out.potential = s.smartRetry < 2 ? teamSum(out.distances, team) : bestPotential;
        if (*std::max_element(out.distances.begin(), out.distances.end()) < s.maxDistance)
            return out;
    }
    return out;
}

} // namespace

TEST(SmartCenters, SameCentresAsTheSerialSeedingForEveryTeam) {
    // Clustered rows with repeats, so that some draws run out of rows at a distance above 0.
    RowMatrix repeated(300, 3);
    const RowMatrix few = reduction_test::clusteredRows(12, 3, 4, 3);
    // Each of the 12 rows appears 25 times. After at most 12 centres every row coincides with one,
    // so the 50 asked for are never reached.
    for (int r = 0; r < 300; ++r)
        for (int j = 0; j < 3; ++j)
            repeated.row(r)[j] = few.row(r % 12)[j];
    const RowMatrix uniform = reduction_test::uniformRows(1000, 5, 11);
    struct Case {
        const char *name;
        const RowMatrix &rows;
        int newSize;
        int smartRetry;
        double maxDistance;
        int definition;
        bool endsEarly; // fewer centres than newSize: the case reaches its end condition
    };
    // Each newSize is below its row count, so a smaller count of centres can only come from an end
    // condition.
    const Case cases[] = {
        {"every centre placed", uniform, 60, 1, -1.0, 0, false},
        {"several candidates", uniform, 40, 3, -1.0, 0, false},
        {"ends near enough", uniform, 500, 1, 0.2, 0, true},
        {"L1, several candidates, ends near enough", uniform, 300, 2, 0.8, 1, true},
        {"rows run out", repeated, 50, 1, -1.0, 0, true},
        {"rows run out among candidates", repeated, 50, 4, -1.0, 2, true},
    };
    for (const Case &c : cases) {
        // 7 divides neither 300 nor 1000, so the shares of that team cannot all be equal.
        for (int threads : {1, 2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads");
            ClusteringSettings settings;
            settings.newSize = c.newSize;
            settings.smartRetry = c.smartRetry;
            settings.maxDistance = c.maxDistance;
            settings.distance = neighbours::Distance::ofDefinition(c.definition);
            settings.threadCount = threads;
            seedRandom(5);
            const Seeded expected = serialSmartCenters(c.rows, settings, threads);

            ClusteringWork work(reduction_test::view(c.rows), settings);
            RecordingRunControl run;
            // Reseeded after the work is built, so both seedings start from the same generator
            // state; one extra or missing draw would shift all later ones.
            seedRandom(5);
            ASSERT_EQ(placeSmartCenters(work, 0, run), Outcome::Completed);
            ASSERT_EQ(work.count, static_cast<int>(expected.centreRows.size()));
            EXPECT_EQ(work.count < c.newSize, c.endsEarly) << work.count << " centres";
            for (int k = 0; k < work.count; ++k)
                for (int j = 0; j < c.rows.variableCount(); ++j)
                    ASSERT_EQ(work.centres.row(k)[j], c.rows.row(expected.centreRows[k])[j]);
            EXPECT_EQ(std::vector<int>(work.segments.begin(), work.segments.end()),
                      expected.segments);
            // Compared without tolerance, which holds only if both sides do the same arithmetic in
            // the same order.
            EXPECT_EQ(std::vector<double>(work.distances.begin(), work.distances.end()),
                      expected.distances);
            EXPECT_EQ(work.potential, expected.potential);
        }
    }
}

TEST(SmartCenters, StopEndsTheRegionOnEveryTeam) {
    // The run stops after a few answers: every thread leaves the region, none waits for ever.
    const RowMatrix rows = reduction_test::uniformRows(500, 2, 4);
    for (int threads : {1, 4}) {
        // Covers rounds with a single candidate as well as rounds that compare several.
        for (int smartRetry : {1, 3}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, smartRetry " << smartRetry);
            ClusteringSettings settings;
            settings.newSize = 100;
            settings.smartRetry = smartRetry;
            settings.maxDistance = -1;
            settings.threadCount = threads;
            ClusteringWork work(reduction_test::view(rows), settings);
            RecordingRunControl stopped(5);
            seedRandom(1);
            EXPECT_EQ(placeSmartCenters(work, 0, stopped), Outcome::Stopped);
        }
    }
}
