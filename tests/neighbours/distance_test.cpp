// SPDX-License-Identifier: LicenseRef-Koralith
// The five distances: exact arithmetic, reference values and the selector.
#include "neighbours/core/distance.h"
#include "tests/neighbours/point_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace neighbours;
using test_support::RowMatrix;
using test_support::TestRandom;

namespace {

// The "L2" lane order written out element by element, independently of the kernel's code.
float laneOrderReference(int n, const float *a, const float *b) {
    float accA[4] = {0, 0, 0, 0};
    float accB[4] = {0, 0, 0, 0};
    auto sq = [&](int i) {
        const float d = a[i] - b[i];
        return d * d;
    };
    const int r = n % 4;
    if (r == 1) {
        accA[0] = sq(n - 1);
    } else if (r == 2) {
        accA[2] = sq(n - 2);
        accA[3] = sq(n - 1);
    } else if (r == 3) {
        accA[1] = sq(n - 3);
        accA[2] = sq(n - 2);
        accA[3] = sq(n - 1);
    }
    int m = n - r;
    auto add = [&](float *acc, int first) {
        for (int j = 0; j < 4; ++j)
            acc[j] = acc[j] + sq(first + j);
    };
    while (m > 15) {
        add(accA, m - 4);
        add(accB, m - 8);
        add(accA, m - 12);
        add(accB, m - 16);
        m -= 16;
    }
    if (m == 12)
        add(accA, 8);
    if (m == 8 || m == 12)
        add(accB, 4);
    if (m >= 4)
        add(accA, 0);
    float s[4];
    for (int j = 0; j < 4; ++j)
        s[j] = accA[j] + accB[j];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST(Distance, L2MatchesLaneOrderBitForBitAndPlainSumOfSquares) {
    TestRandom random(11);
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE(n);
        RowMatrix rows(2, n);
        for (int trial = 0; trial < 200; ++trial) {
            double plain = 0;
            for (int v = 0; v < n; ++v) {
                rows.row(0)[v] = float(random.uniform(-100, 100));
                rows.row(1)[v] = float(random.uniform(-100, 100));
                const double d = double(rows.row(0)[v] - rows.row(1)[v]);
                plain += d * d;
            }
            const double value = distanceL2Squared(n, rows.row(0), rows.row(1));
            const double reference = laneOrderReference(n, rows.row(0), rows.row(1));
            ASSERT_EQ(bitsOf(value), bitsOf(reference));
            EXPECT_NEAR(value, plain, 1e-5 * plain);
            // Unaligned rows give the same value (only the lane order matters).
            std::vector<float> a(n + 1), b(n + 1);
            std::memcpy(a.data() + 1, rows.row(0), n * sizeof(float));
            std::memcpy(b.data() + 1, rows.row(1), n * sizeof(float));
            ASSERT_EQ(bitsOf(distanceL2Squared(n, a.data() + 1, b.data() + 1)), bitsOf(value));
        }
    }
}

TEST(Distance, ReferenceValues) {
    struct Case {
        const char *name;
        DistanceFunction f;
        std::vector<float> a, b;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {"l2 is squared", distanceL2Squared, {1, 2, 3}, {0, 0, 0}, 14, 0},
        {"l2 equal rows", distanceL2Squared, {1.5f, -2, 7}, {1.5f, -2, 7}, 0, 0},
        {"l1", distanceL1, {1, -2}, {0, 0}, 3, 0},
        {"mix90", distanceMix90, {1, -2}, {0, 0}, 0.9 * 2 + 0.1 * 3 / 2, 1e-15},
        {"mix95", distanceMix95, {1, -2}, {0, 0}, 0.95 * 2 + 0.05 * 1.5, 1e-15},
        {"earth equator 1 degree", distanceEarthKm, {0, 0}, {0, 1}, 111.3171, 5e-5},
        {"earth 60N 1 degree", distanceEarthKm, {60, 0}, {60, 1}, 55.4993, 5e-5},
        {"earth 60S 1 degree", distanceEarthKm, {-60, 0}, {-60, 1}, 55.8167, 5e-5},
        {"earth half equator", distanceEarthKm, {0, 0}, {0, 180}, 20037.078, 5e-4},
        {"earth pole to pole", distanceEarthKm, {90, 0}, {-90, 0}, 20037.078, 5e-4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RowMatrix rows(2, int(c.a.size()));
        std::memcpy(rows.row(0), c.a.data(), c.a.size() * sizeof(float));
        std::memcpy(rows.row(1), c.b.data(), c.b.size() * sizeof(float));
        EXPECT_NEAR(c.f(int(c.a.size()), rows.row(0), rows.row(1)), c.expected, c.tolerance);
    }
}

TEST(Distance, ZeroVariablesGiveZero) {
    const float a[4] = {1, 2, 3, 4};
    const float b[4] = {5, 6, 7, 8};
    for (DistanceFunction f : {distanceL2Squared, distanceL1, distanceMix90, distanceMix95})
        EXPECT_EQ(f(0, a, b), 0.0);
}

TEST(Distance, EarthUsesOnlyLatitudeAndLongitude) {
    const float a[4] = {45, 7, 1000, -1000};
    const float b[4] = {46, 8, -5, 5};
    EXPECT_EQ(distanceEarthKm(4, a, b), distanceEarthKm(2, a, b));
}

TEST(Distance, SelectorMapsIndicesAndFallsBackToL1) {
    EXPECT_EQ(distanceFunctionFor(0), &distanceL2Squared);
    EXPECT_EQ(distanceFunctionFor(1), &distanceL1);
    EXPECT_EQ(distanceFunctionFor(2), &distanceMix90);
    EXPECT_EQ(distanceFunctionFor(3), &distanceMix95);
    EXPECT_EQ(distanceFunctionFor(4), &distanceEarthKm);
    // An 8-bit parameter of 200 reads back as -56.
    for (int index : {5, 127, -1, -56, -128})
        EXPECT_EQ(distanceFunctionFor(index), &distanceL1) << index;
}
