// SPDX-License-Identifier: LicenseRef-Koralith
// MT19937 as in Matsumoto and Nishimura's reference init_genrand / genrand_int32.
#include "plugin/support/random.h"

#include <chrono>

namespace {

// Produces MT19937 numbers from one state array that the whole process shares without a lock, so
// calls must not overlap between threads. Seeding fills the array, genrandInt32 hands out one
// tempered word per call, and twist renews the array once its words are used up. g_index is the
// next word to hand out; 624 means renew first.
constexpr int kStateSize = 624;
constexpr int kShift = 397;
constexpr std::uint32_t kMatrixA = 0x9908b0dfu;
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7fffffffu;

std::uint32_t g_state[kStateSize];
int g_index = kStateSize + 1; // never seeded

void initState(std::uint32_t seed) {
    g_state[0] = seed;
    for (int i = 1; i < kStateSize; ++i)
        g_state[i] = 1812433253u * (g_state[i - 1] ^ (g_state[i - 1] >> 30)) + std::uint32_t(i);
    g_index = kStateSize;
}

void twist() {
    static const std::uint32_t mag01[2] = {0u, kMatrixA};
    int k = 0;
    for (; k < kStateSize - kShift; ++k) {
        const std::uint32_t y = (g_state[k] & kUpperMask) | (g_state[k + 1] & kLowerMask);
        g_state[k] = g_state[k + kShift] ^ (y >> 1) ^ mag01[y & 1u];
    }
    // From k = 227 the word 397 ahead wraps round to k - 227, which the first loop has already
    // renewed, so the passes must stay in this order.
    for (; k < kStateSize - 1; ++k) {
        const std::uint32_t y = (g_state[k] & kUpperMask) | (g_state[k + 1] & kLowerMask);
        g_state[k] = g_state[k + (kShift - kStateSize)] ^ (y >> 1) ^ mag01[y & 1u];
    }
    const std::uint32_t y = (g_state[kStateSize - 1] & kUpperMask) | (g_state[0] & kLowerMask);
    g_state[kStateSize - 1] = g_state[kShift - 1] ^ (y >> 1) ^ mag01[y & 1u];
    g_index = 0;
}

} // namespace

int seedRandom(int seed) {
    if (seed == -1) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        seed = int(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000);
    }
    // Other negative seeds wrap modulo 2^32: -2 becomes 4294967294.
    initState(std::uint32_t(seed));
    return seed;
}

std::uint32_t genrandInt32() {
    if (g_index >= kStateSize) {
        // Has to come before twist, which would otherwise work on an all-zero state and yield only
        // zeros.
        if (g_index == kStateSize + 1)
            initState(5489u);
        twist();
    }
    std::uint32_t y = g_state[g_index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

double genrandReal() { return double(genrandInt32()) * 2.3283064365386963e-10; }
