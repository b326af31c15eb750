// SPDX-License-Identifier: LicenseRef-Koralith
// The draw proportional to distance: the walk over every row, and the draw by blocks against it.
#include "reduction/core/distance_draw.h"
#include "tests/support/test_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace reduction;
using test_support::TestRandom;

namespace {

// The draw over `distances` with the sums the threads of a team of `team` leave.
DistanceDraw drawFor(const std::vector<double> &distances, int team, int blockRows) {
    const int n = static_cast<int>(distances.size());
    DistanceDraw draw(n, blockRows);
    // The blocks must be shared out before any thread sums its own, and every thread of the team
    // must have done so before the first pick.
    draw.shareAmong(team);
    // The team's threads are played one after another on the test's own thread, which keeps a
    // failure repeatable.
    for (int thread = 0; thread < team; ++thread) {
        draw.sumBlocks(thread, [&](int begin, int end) {
            // Each call covers the half-open range of rows from begin to end.
            double sum = 0.0;
            for (int r = begin; r < end; ++r)
                sum += distances[r];
            return sum;
        });
    }
    return draw;
}

// Adds from the first row to the last, the same order as the running sum in drawsFor. Another
// order could round differently and move the draws off the boundaries they aim at.
double sumOf(const std::vector<double> &values) {
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum;
}

// Draws that land anywhere, and draws that put u × potential on a running sum of the distances
// or one step of rounding to either side of it, where the two walks' roundings could part.
std::vector<double> drawsFor(const std::vector<double> &distances, double potential) {
    TestRandom random(3);
    // The last of these is the largest double below 1, the upper end of the draws, which lie in
    // [0, 1).
    std::vector<double> draws = {0.0, 0.5, std::nextafter(1.0, 0.0)};
    for (int i = 0; i < 100; ++i)
        draws.push_back(random.uniform());
    double running = 0.0;
    for (std::size_t r = 0; r < distances.size(); ++r) {
        running += distances[r];
        // The sum is updated before this test, so skipped rows still count. The negated comparison
        // also catches a potential that is NaN, for which no boundary can be computed.
        if (r % 7 != 0 || !(potential > 0))
            continue;
        const double u = running / potential;
        // On the last row u can be exactly 1, which is no valid draw. Then only its lower
        // neighbour is kept.
        for (double near : {std::nextafter(u, 0.0), u, std::nextafter(u, 1.0)})
            if (near < 1.0)
                draws.push_back(near);
    }
    return draws;
}

} // namespace

TEST(DistanceDraw, WalkPicksRowsInProportionToDistance) {
    // The shares are 2 for row 1 and 3 for row 3. With potential 5, u = 0.3 gives 1.5, inside row
    // 1's share, and 0.5 gives 2.5, inside row 3's. With 5.5, u = 0.99 gives 5.445, past the sum
    // of 5.
    const double distances[] = {0, 2, 0, 3};
    struct Case {
        const char *name;
        double potential;
        double u;
        int expected;
    };
    const Case cases[] = {
        {"zero draw skips rows at distance 0", 5, 0.0, 1},
        {"inside the first share", 5, 0.3, 1},
        {"inside the last share", 5, 0.5, 3},
        {"rounding past the end takes the last row at a distance", 5.5, 0.99, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickRowByDistance(distances, 4, c.potential, c.u), c.expected);
    }
    const double zeros[] = {0, 0, 0};
    // Without any row at a distance there is nothing to pick, and the result is -1.
    EXPECT_EQ(pickRowByDistance(zeros, 3, 0, 0.5), -1);
}

TEST(DistanceDraw, PicksTheRowOfTheWalkOverEveryRow) {
    TestRandom random(17);
    std::vector<double> uneven(3000), wide(3000), sparse(3000, 0.0), zeros(500, 0.0), withNaN;
    for (double &d : uneven)
        d = random.uniform() < 0.2 ? 0.0 : random.uniform(0.0, 10.0);
    for (double &d : wide)
        d = std::pow(10.0, random.uniform(-300.0, 300.0));
    // Only six of the 3000 rows, from 0 to 2885, have a distance, so most blocks sum to 0 and have
    // to be passed over.
    for (int r = 0; r < 3000; r += 577)
        sparse[r] = random.uniform(1.0, 2.0);
    withNaN = uneven;
    withNaN[1500] = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        const std::vector<double> &distances;
        double potentialScale; // the potential against the plain sum of the distances
    };
    const Case cases[] = {
        {"uneven distances, some 0", uneven, 1.0},
        {"a potential above the sum: the draw can run past the end", uneven, 1.0 + 1e-9},
        {"a potential below the sum", uneven, 1.0 - 1e-9},
        {"distances over 600 orders of magnitude", wide, 1.0},
        {"a few rows at a distance", sparse, 1.0},
        {"every row at 0", zeros, 1.0},
        {"a distance that is NaN", withNaN, 1.0},
    };
    for (const Case &c : cases) {
        const int n = static_cast<int>(c.distances.size());
        // For the NaN case the potential is NaN too, so just the fixed and random draws remain.
        // Both walks must then still agree on the row.
        const double potential = sumOf(c.distances) * c.potentialScale;
        const std::vector<double> draws = drawsFor(c.distances, potential);
        for (int team : {1, 3, 7}) {
            // Blocks of one row put a block boundary at every row, while 64 does not divide 3000
            // and leaves a short last block.
            for (int blockRows : {1, 5, 64, DistanceDraw::kBlockRows}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", team " << team << ", blocks of " << blockRows);
                const DistanceDraw draw = drawFor(c.distances, team, blockRows);
                // The row must be identical and not merely close: sums taken by blocks round
                // differently from one running sum, and the draw by blocks may not let that show.
                for (double u : draws)
                    ASSERT_EQ(draw.pick(c.distances.data(), potential, u),
                              pickRowByDistance(c.distances.data(), n, potential, u))
                        << "u = " << u;
            }
        }
    }
}
