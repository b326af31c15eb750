// SPDX-License-Identifier: LicenseRef-Koralith
// The five distances: exact arithmetic, reference values and the selector.
#include "neighbours/core/distance.h"
#include "neighbours/core/distance_types.h"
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
    // Float addition is not associative, so the last bits of the result depend on which
    // accumulator and lane each square joins and in what order. Changing any step below changes
    // the value the kernel is held to.
    float accA[4] = {0, 0, 0, 0};
    float accB[4] = {0, 0, 0, 0};
    auto sq = [&](int i) {
        const float d = a[i] - b[i];
        return d * d;
    };
    // The one to three elements past the last multiple of four go first, into accA. A single one
    // takes lane 0, while two or three fill the lanes up to lane 3.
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
    // Groups of four are taken from the top down, alternating between the accumulators. With n =
    // 23, elements 20 to 22 are the remainder and m is 20: 16-19 go to accA, 12-15 to accB, 8-11
    // to accA, 4-7 to accB, and m = 4 leaves 0-3 for accA.
    while (m > 15) {
        add(accA, m - 4);
        add(accB, m - 8);
        add(accA, m - 12);
        add(accB, m - 16);
        m -= 16;
    }
    // Now m is 0, 4, 8 or 12. For 12 the groups at 8, 4 and 0 go to accA, accB and accA; smaller
    // values enter this chain further down.
    if (m == 12)
        add(accA, 8);
    if (m == 8 || m == 12)
        add(accB, 4);
    if (m >= 4)
        add(accA, 0);
    float s[4];
    for (int j = 0; j < 4; ++j)
        s[j] = accA[j] + accB[j];
    // The lanes are added in pairs; summing them from left to right could round differently.
    return (s[0] + s[1]) + (s[2] + s[3]);
}

std::uint64_t bitsOf(double value) {
    // Comparing bits is stricter than ==, which treats 0.0 and -0.0 as equal.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST(Distance, L2MatchesLaneOrderBitForBitAndPlainSumOfSquares) {
    TestRandom random(11);
    // Up to 20 variables cover each remainder of four, with and without a full block of sixteen.
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE(n);
        RowMatrix rows(2, n);
        for (int trial = 0; trial < 200; ++trial) {
            double plain = 0;
            for (int v = 0; v < n; ++v) {
                rows.row(0)[v] = float(random.uniform(-100, 100));
                rows.row(1)[v] = float(random.uniform(-100, 100));
                // The subtraction is done in float, as in the reference, and widened afterwards,
                // so the tolerance below has to cover just the rounding of the squares and their
                // sum. No square is negative, so nothing cancels and a relative tolerance holds.
                const double d = double(rows.row(0)[v] - rows.row(1)[v]);
                plain += d * d;
            }
            const double value = distanceL2Squared(n, rows.row(0), rows.row(1));
            const double reference = laneOrderReference(n, rows.row(0), rows.row(1));
            ASSERT_EQ(bitsOf(value), bitsOf(reference));
            EXPECT_NEAR(value, plain, 1e-5 * plain);
            // Unaligned rows give the same value (only the lane order matters).
            std::vector<float> a(n + 1), b(n + 1);
            // Copying to element 1 moves each row four bytes off the start of its buffer.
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
    // A tolerance of 0 asks for the exact value. For {1, -2} the largest difference is 2 and the
    // mean 1.5, so mix90 gives 1.8 + 0.15 = 1.95. The Earth rows are latitude, then longitude, in
    // degrees. The two cases at latitude 60 differ, 55.4993 north and 55.8167 south, so a formula
    // that ignores the sign of the latitude fails here.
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
        // The matrix is as wide as a, so b must not be longer.
        RowMatrix rows(2, int(c.a.size()));
        std::memcpy(rows.row(0), c.a.data(), c.a.size() * sizeof(float));
        std::memcpy(rows.row(1), c.b.data(), c.b.size() * sizeof(float));
        EXPECT_NEAR(c.f(int(c.a.size()), rows.row(0), rows.row(1)), c.expected, c.tolerance);
    }
}

// With no variables a mixture's mean would be 0 / 0, and the resulting NaN would fail this
// comparison. The Earth distance is not in the list, as it reads two values whatever the count.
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
    const struct {
        int index;
        DistanceFunction function;
        DistanceKind kind;
        // Both weights are 0 for the kinds that are not mixtures.
        double weightLargest, weightMean;
    } cases[] = {
        {0, distanceL2Squared, DistanceKind::L2Squared, 0, 0},
        {1, distanceL1, DistanceKind::L1, 0, 0},
        {2, distanceMix90, DistanceKind::Mixture, 0.9, 0.1},
        {3, distanceMix95, DistanceKind::Mixture, 0.95, 0.05},
        {4, distanceEarthKm, DistanceKind::EarthKm, 0, 0},
        // An 8-bit parameter of 200 reads back as -56.
        {5, distanceL1, DistanceKind::L1, 0, 0},
        {127, distanceL1, DistanceKind::L1, 0, 0},
        {-1, distanceL1, DistanceKind::L1, 0, 0},
        {-56, distanceL1, DistanceKind::L1, 0, 0},
        {-128, distanceL1, DistanceKind::L1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(distanceFunctionFor(c.index), c.function);
        const Distance distance = Distance::ofDefinition(c.index);
        EXPECT_EQ(distance.function(), c.function);
        EXPECT_EQ(distance.kind(), c.kind);
        EXPECT_EQ(distance.weightLargest(), c.weightLargest);
        EXPECT_EQ(distance.weightMean(), c.weightMean);
        // The function alone cannot tell a chosen L1 from the fallback: indices 1 and 5 give the
        // same one, but isDefinition() is true just for 1.
        EXPECT_EQ(Distance::isDefinition(c.index), c.index >= 0 && c.index <= 4);
    }
}

// The loops that take a distance as a type inline its arithmetic: the value must stay the
// definition's own, bit for bit, for every variable count the lanes and loops treat apart.
TEST(Distance, TypesGiveTheDefinitionsValuesBitForBit) {
    TestRandom random(5);
    for (int definition = 0; definition < Distance::kDefinitionCount; ++definition) {
        const Distance distance = Distance::ofDefinition(definition);
        for (int n = 0; n <= 20; ++n) {
            SCOPED_TRACE(testing::Message() << "definition " << definition << ", n " << n);
            // The Earth distance reads a latitude and a longitude even when n is 0 or 1, so rows
            // are at least two wide and both values are filled. The range of 90 keeps the
            // latitudes valid.
            RowMatrix rows(2, std::max(n, 2));
            for (int trial = 0; trial < 50; ++trial) {
                for (int v = 0; v < std::max(n, 2); ++v) {
                    rows.row(0)[v] = float(random.uniform(-90, 90));
                    rows.row(1)[v] = float(random.uniform(-90, 90));
                }
                // The generic lambda is instantiated once for each distance type, which lets the
                // arithmetic be inlined; the comparison below calls the same definition through
                // its function pointer.
                const double inlined = withDistanceType(
                    distance, [&](auto type) { return type(n, rows.row(0), rows.row(1)); });
                ASSERT_EQ(bitsOf(inlined),
                          bitsOf(distance.function()(n, rows.row(0), rows.row(1))));
            }
        }
    }
}

// Along the line through two rows (the largest gap any projection can show between them) the gap
// is their Euclidean distance: it must never exceed the widest gap of their distance. Besides
// random rows, rows that differ in one variable or in all by the same amount, where the
// mixtures' bound is tightest in one of its two terms.
TEST(GapBound, NoRowWithinADistanceLiesBeyondItsWidestGap) {
    TestRandom random(9);
    const detail::EarthChord unused;
    // Definition 4, the Earth distance, is left out, so the default-constructed chord is merely
    // there to fill the parameter.
    for (int definition = 0; definition <= 3; ++definition) {
        const Distance distance = Distance::ofDefinition(definition);
        for (int n : {1, 2, 3, 8, 17}) {
            SCOPED_TRACE(testing::Message() << "definition " << definition << ", n " << n);
            const GapBound bound = distance.gapBound(n, unused);
            const GapBound halved = distance.gapBound(n, unused, 0.5);
            RowMatrix rows(2, n);
            for (int trial = 0; trial < 300; ++trial) {
                const double common = random.uniform(-5, 5);
                for (int v = 0; v < n; ++v) {
                    rows.row(0)[v] = float(random.uniform(-5, 5));
                    // Take n = 8 and a common difference of 2 with mix90. In one variable the
                    // value is 1.8 + 0.1 × 2 / 8 = 1.825 for a Euclidean length of 2; in all eight
                    // it is 2 for a length of 2 × √8, about 5.66. The bound has to cover both.
                    const double difference = trial % 3 == 0   ? random.uniform(-5, 5)
                                              : trial % 3 == 1 ? (v == 0 ? common : 0)
                                                               : common;
                    rows.row(1)[v] = rows.row(0)[v] + float(difference);
                }
                // The length is taken from the stored floats, since adding the difference to a row
                // has already rounded it.
                double squares = 0;
                for (int v = 0; v < n; ++v) {
                    const double d = double(rows.row(0)[v]) - double(rows.row(1)[v]);
                    squares += d * d;
                }
                const double value = distance(n, rows.row(0), rows.row(1));
                // widestGap() takes the value in the distance's own terms, which for definition 0
                // is a square: 14 must give at least √14, about 3.74. The factor leaves room for
                // float rounding in the value.
                ASSERT_LE(std::sqrt(squares), bound.widestGap(value) * (1 + 1e-6));
                // A scale multiplies the length the gap bounds.
                ASSERT_LE(0.5 * std::sqrt(squares), halved.widestGap(value) * (1 + 1e-6));
            }
        }
    }
}
