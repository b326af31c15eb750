// SPDX-License-Identifier: LicenseRef-Koralith
// The "L2" sum of squares in its fixed lane order, inline so that the query's scan and every loop
// that takes "L2" as a type compute it without a call.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace neighbours {
namespace detail {

// Two 4-lane single-precision accumulators A and B. The n mod 4 trailing elements seed A first
// (r = 1: lane 0; r = 2: lanes 2 and 3; r = 3: lanes 1 to 3); then groups of 16 from the top down
// alternate A, B, A, B; then the remaining groups of 4 (at most 3) go to A, B, A counted from the
// highest; finally S = A + B and (S0 + S1) + (S2 + S3). The SSE and the portable code perform the
// same single-precision operations in the same order, so they agree bit for bit.
#if defined(__SSE2__)

inline __m128 squaredDifference4(const float *a, const float *b) {
    const __m128 d = _mm_sub_ps(_mm_loadu_ps(a), _mm_loadu_ps(b));
    return _mm_mul_ps(d, d);
}

inline float l2SquaredLanes(int n, const float *a, const float *b) {
    const int r = n & 3;
    int m = n - r;
    __m128 accA;
    if (r == 0) {
        accA = _mm_setzero_ps();
    } else {
        auto sq = [&](int i) {
            const float d = a[i] - b[i];
            return d * d;
        };
        if (r == 1)
            accA = _mm_setr_ps(sq(n - 1), 0.0f, 0.0f, 0.0f);
        else if (r == 2)
            accA = _mm_setr_ps(0.0f, 0.0f, sq(n - 2), sq(n - 1));
        else
            accA = _mm_setr_ps(0.0f, sq(n - 3), sq(n - 2), sq(n - 1));
    }
    __m128 accB = _mm_setzero_ps();
    while (m > 15) {
        accA = _mm_add_ps(accA, squaredDifference4(a + m - 4, b + m - 4));
        accB = _mm_add_ps(accB, squaredDifference4(a + m - 8, b + m - 8));
        accA = _mm_add_ps(accA, squaredDifference4(a + m - 12, b + m - 12));
        accB = _mm_add_ps(accB, squaredDifference4(a + m - 16, b + m - 16));
        m -= 16;
    }
    if (m == 12)
        accA = _mm_add_ps(accA, squaredDifference4(a + 8, b + 8));
    if (m >= 8)
        accB = _mm_add_ps(accB, squaredDifference4(a + 4, b + 4));
    if (m >= 4)
        accA = _mm_add_ps(accA, squaredDifference4(a, b));
    const __m128 s = _mm_add_ps(accA, accB);
    // (S0 + S1) and (S2 + S3) side by side, then their sum.
    const __m128 pairs = _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128 total = _mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs));
    return _mm_cvtss_f32(total);
}

#else

inline void addSquaredDifference4(float *acc, const float *a, const float *b) {
    for (int j = 0; j < 4; ++j) {
        const float d = a[j] - b[j];
        acc[j] += d * d;
    }
}

inline float l2SquaredLanes(int n, const float *a, const float *b) {
    const int r = n & 3;
    int m = n - r;
    float accA[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float accB[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < r; ++i) {
        const float d = a[m + i] - b[m + i];
        // r = 1 fills lane 0, otherwise the top r lanes.
        accA[r == 1 ? 0 : 4 - r + i] = d * d;
    }
    while (m > 15) {
        addSquaredDifference4(accA, a + m - 4, b + m - 4);
        addSquaredDifference4(accB, a + m - 8, b + m - 8);
        addSquaredDifference4(accA, a + m - 12, b + m - 12);
        addSquaredDifference4(accB, a + m - 16, b + m - 16);
        m -= 16;
    }
    if (m == 12)
        addSquaredDifference4(accA, a + 8, b + 8);
    if (m >= 8)
        addSquaredDifference4(accB, a + 4, b + 4);
    if (m >= 4)
        addSquaredDifference4(accA, a, b);
    float s[4];
    for (int j = 0; j < 4; ++j)
        s[j] = accA[j] + accB[j];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

#endif

} // namespace detail
} // namespace neighbours
