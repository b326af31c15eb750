// SPDX-License-Identifier: LicenseRef-Koralith
// The process-wide MT19937 generator every computation seeds from its own seed parameter.
#pragma once

#include <cstdint>

/// Seeds the generator; -1 takes the millisecond part of the current time (0..999). Returns the
/// seed actually used.
int seedRandom(int seed);
/// The next number of the reference MT19937 sequence (seed 5489 when never seeded).
std::uint32_t genrandInt32();
/// genrandInt32() × 2^-32, in [0, 1).
double genrandReal();
