// SPDX-License-Identifier: LicenseRef-Koralith
// A process that draws before any seeding gets the reference default sequence. Its own binary,
// so that no other test has touched the generator first.
#include "plugin/support/random.h"

#include <gtest/gtest.h>

TEST(Random, FirstDrawWithoutSeedingUsesDefaultSeed) { EXPECT_EQ(genrandInt32(), 3499211612u); }
