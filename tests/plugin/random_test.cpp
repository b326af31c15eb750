// SPDX-License-Identifier: LicenseRef-Koralith
// The process generator against the reference MT19937 sequence.
#include "plugin/support/random.h"

#include <gtest/gtest.h>

#include <random>

// std::mt19937 is specified to be exactly the reference generator, so it serves as the oracle.
TEST(Random, MatchesReferenceSequenceForSeeds) {
    for (int seed : {5489, 0, 1, 7, 123456789, -2, 2147483647}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(seedRandom(seed), seed);
        std::mt19937 reference(static_cast<std::uint32_t>(seed));
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(genrandInt32(), reference()) << "draw " << i;
    }
}

TEST(Random, KnownValuesAndRealRange) {
    seedRandom(5489);
    EXPECT_EQ(genrandInt32(), 3499211612u);
    seedRandom(5489);
    for (int i = 1; i < 10000; ++i)
        genrandInt32();
    EXPECT_EQ(genrandInt32(), 4123659995u); // the 10000th value of the reference sequence

    seedRandom(11);
    for (int i = 0; i < 10000; ++i) {
        const double r = genrandReal();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
    EXPECT_EQ(4294967295.0 * 2.3283064365386963e-10 < 1.0, true);
}

TEST(Random, ClockSeedIsMillisecondPart) {
    const int used = seedRandom(-1);
    EXPECT_GE(used, 0);
    EXPECT_LE(used, 999);
    std::mt19937 reference(static_cast<std::uint32_t>(used));
    EXPECT_EQ(genrandInt32(), reference());
}
