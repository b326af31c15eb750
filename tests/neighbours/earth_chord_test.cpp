// SPDX-License-Identifier: LicenseRef-Koralith
// The Earth distance's bounds from chords and projection gaps never cut off a row they should not.
#include "neighbours/core/earth_chord.h"
#include "neighbours/core/l2_lanes.h"
#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/scan_metrics.h"
#include "plugin/support/random.h"
#include "tests/neighbours/point_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace neighbours;
using test_support::RowMatrix;
using test_support::TestRandom;

namespace {

// Clusters at the places where a plane of degrees or a careless margin fails: the poles, both
// sides of longitude 180, antipodes of one another, longitudes beyond 180; in each, rows a few
// metres to tens of kilometres apart, some of them the same point.
RowMatrix awkwardRows(int n) {
    const float centres[][2] = {{90, 0},        {-90, 0},   {89.99f, 180}, {0, -180}, {0, 180},
                                {45, 179.9f},   {45, -180}, {-45, 0.1f},   {0, 0},    {60, 300},
                                {-60, -359.9f}, {12, -33},  {-12, 147},    {80, 179}, {-85, -2}};
    const int clusters = int(sizeof centres / sizeof centres[0]);
    RowMatrix rows(n, 2);
    TestRandom random(23);
    for (int i = 0; i < n; ++i) {
        const float *centre = centres[i % clusters];
        const double spread = i % 3 == 0 ? 1e-4 : i % 3 == 1 ? 0.02 : 0.5;
        float *row = rows.row(i);
        if (i % 17 == 0 && i > clusters) { // a point met before
            row[0] = rows.row(i - clusters)[0];
            row[1] = rows.row(i - clusters)[1];
            continue;
        }
        row[0] = float(std::max(-90.0, std::min(90.0, centre[0] + random.uniform(-1, 1) * spread)));
        row[1] = float(centre[1] + random.uniform(-1, 1) * spread);
    }
    return rows;
}

} // namespace

TEST(EarthChord, ChordAndGapsNeverExceedTheirBoundsForTheDistance) {
    // A row at distance d is passed over when its squared chord reaches squaredChordBeyond(k-th)
    // or the scan stops at a gap beyond gapBeyond(optimisticStop × k-th): neither may happen with
    // the bound at d itself, in single (several axes) or double precision (one axis).
    const int n = 6000;
    const RowMatrix rows = awkwardRows(n);
    for (int m : {1, 3}) {
        SCOPED_TRACE(m);
        seedRandom(m);
        const NeighbourIndex index(2, n, rows.rows(), m, n, Distance::earthKm(), 1.0);
        const float *const *points = index.points();
        for (int q = 0; q < n; q += 7) {
            const detail::EarthChord chord(rows.row(q), index.largestLongitude());
            for (int x = 0; x < n; ++x) {
                const double d = distanceEarthKm(2, rows.row(x), rows.row(q));
                const float squared = detail::l2SquaredLanes(4, points[x], points[q]);
                ASSERT_LT(squared, chord.squaredChordBeyond(d)) << q << ' ' << x << ' ' << d;
                for (int a = 0; a < m; ++a) {
                    const float *values = index.projections(a);
                    const float p = values[index.ranks(a)[x]];
                    const float r = values[index.ranks(a)[q]];
                    const float singleGap = p > r ? p - r : r - p;
                    ASSERT_LE(singleGap, chord.gapBeyond(d)) << q << ' ' << x << ' ' << a;
                    ASSERT_LE(std::fabs(double(p) - double(r)), chord.gapBeyond(d));
                }
            }
        }
    }
}

TEST(EarthChord, NoBoundNearTheAntipode) {
    // There the formula's arcsine turns the last bit of its argument into kilometres.
    const float query[2] = {10, 20};
    const detail::EarthChord chord(query, 180);
    EXPECT_EQ(chord.chordWithin(19500), std::numeric_limits<double>::infinity());
    EXPECT_EQ(chord.gapBeyond(1e300), std::numeric_limits<double>::infinity());
    EXPECT_LT(chord.chordWithin(18000), 2.0);
}

TEST(EarthChord, PointsHoldTheRowsAndBlocksOfChordsMatchSingleOnes) {
    // The scan weighs the distance from the point's copy of the row and its cosine, and filters on
    // chords made four rows at a time from the row window or one at a time otherwise: both must
    // agree.
    const int n = 1003;
    const RowMatrix rows = awkwardRows(n);
    seedRandom(5);
    const NeighbourIndex index(2, n, rows.rows(), 1, n, Distance::earthKm(), 0.9);
    const int stride = index.pointFloats();
    std::vector<float> packed(std::size_t(n) * stride);
    for (int i = 0; i < n; ++i) {
        const float *point = index.points()[i];
        ASSERT_EQ(point[kEarthLatitude], rows.row(i)[0]) << i;
        ASSERT_EQ(point[kEarthLatitude + 1], rows.row(i)[1]) << i;
        double cosine;
        std::memcpy(&cosine, point + kEarthCosine, sizeof cosine);
        ASSERT_EQ(cosine, latitudeCosine(rows.row(i)[0])) << i;
        std::copy(point, point + stride, packed.begin() + std::ptrdiff_t(i) * stride);
    }
    for (int q : {0, 17, 500}) {
        const detail::UnitVectorChord chord{index.points()[q]};
        for (int count : {n, n - 1, n - 2, n - 3}) {
            std::vector<float> block(std::size_t(count), -1.0f);
            chord.block(packed.data(), stride, count, block.data());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(block[i], float(chord(index.points()[i])))
                    << q << ' ' << count << ' ' << i;
        }
    }
}
