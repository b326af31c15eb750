// SPDX-License-Identifier: LicenseRef-Koralith
// The blocked nearest-centre search of the k-means assignment against a row-by-row scan.
#include "neighbours/core/distance.h"
#include "reduction/core/centre_matrix.h"
#include "reduction/core/nearest_centre.h"
#include "tests/reduction/reduction_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace reduction;
using test_support::RowMatrix;
using test_support::TestRandom;

namespace {

struct Found {
    int centre;
    double distance;
};

// The scan the k-means assignment made row by row: from the last centre down, strictly smaller
// distances only, nothing that is not below 1e300.
Found scanCentres(const neighbours::Distance &distance, int nVariables, const float *row,
                  const CentreMatrix &centres, int count) {
    Found found{-1, 1e300};
    for (int c = count - 1; c >= 0; --c) {
        const double d = distance(nVariables, row, centres.row(c));
        if (d < found.distance)
            found = {c, d};
    }
    return found;
}

// Coordinates on a coarse grid, so that many distances tie exactly, with a few NaN and infinite
// ones; some centres repeat earlier ones.
float gridValue(TestRandom &random) {
    const double u = random.uniform();
    if (u < 0.01)
        return std::numeric_limits<float>::quiet_NaN();
    if (u < 0.02)
        return std::numeric_limits<float>::infinity();
    return float(random.integer(0, 6)) * 0.5f;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST(NearestCentre, MatchesTheRowByRowScanForEveryDistance) {
    const NearestCentreSearch::Width widths[]
        = {NearestCentreSearch::Width::Widest, NearestCentreSearch::Width::Four};
    // Variable counts around the lane groups of "L2" (4 and 16), and centre counts that leave
    // the last block part empty.
    for (int nVariables : {1, 2, 3, 4, 5, 7, 8, 12, 13, 16, 17, 33}) {
        for (int count : {1, 3, 8, 13, 70}) {
            TestRandom random(static_cast<std::uint64_t>(nVariables * 1000 + count));
            RowMatrix rows(150, nVariables);
            for (int r = 0; r < rows.rowCount(); ++r)
                for (int j = 0; j < nVariables; ++j)
                    rows.row(r)[j] = gridValue(random);
            CentreMatrix centres(count, nVariables);
            for (int c = 0; c < count; ++c) {
                if (c > 0 && random.uniform() < 0.2)
                    centres.setRow(c, centres.row(random.integer(0, c - 1)));
                else
                    for (int j = 0; j < nVariables; ++j)
                        centres.row(c)[j] = gridValue(random);
            }
            for (int definition = 0; definition <= 4; ++definition) {
                if (definition == 4 && nVariables < 2)
                    continue; // the Earth distance reads two variables
                const neighbours::Distance distance
                    = neighbours::Distance::ofDefinition(definition);
                for (const auto width : widths) {
                    SCOPED_TRACE(testing::Message()
                                 << "variables " << nVariables << ", centres " << count
                                 << ", definition " << definition << ", width "
                                 << (width == NearestCentreSearch::Width::Four ? 4 : 0));
                    NearestCentreSearch search(distance, nVariables, count, width);
                    search.setCentres(centres, count);
                    const int n = rows.rowCount();
                    std::vector<int> nearest(n);
                    std::vector<double> distances(n, -7.0); // kept where nothing is found
                    search.search(rows.rows(), n, nearest.data(), distances.data());
                    for (int r = 0; r < n; ++r) {
                        const Found expected
                            = scanCentres(distance, nVariables, rows.row(r), centres, count);
                        ASSERT_EQ(nearest[r], expected.centre) << "row " << r;
                        const double expectedDistance
                            = expected.centre >= 0 ? expected.distance : -7.0;
                        ASSERT_TRUE(sameBits(distances[r], expectedDistance))
                            << "row " << r << ": " << distances[r] << " against "
                            << expectedDistance;
                    }
                }
            }
        }
    }
}

TEST(NearestCentre, SearchesFewerCentresThanItsCapacity) {
    // After k-means drops to fewer centres than it has room for, the rest of the blocks must not
    // take part.
    const RowMatrix rows = reduction_test::uniformRows(40, 3, 5);
    CentreMatrix centres(20, 3);
    for (int c = 0; c < 20; ++c)
        centres.setRow(c, rows.row(c));
    NearestCentreSearch search(neighbours::Distance::l2Squared(), 3, 20);
    search.setCentres(centres, 20);
    search.setCentres(centres, 5);
    std::vector<int> nearest(40);
    std::vector<double> distances(40);
    search.search(rows.rows(), 40, nearest.data(), distances.data());
    for (int r = 0; r < 40; ++r) {
        const Found expected
            = scanCentres(neighbours::Distance::l2Squared(), 3, rows.row(r), centres, 5);
        EXPECT_EQ(nearest[r], expected.centre);
        EXPECT_EQ(distances[r], expected.distance);
    }
}
