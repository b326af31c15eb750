// SPDX-License-Identifier: LicenseRef-Koralith
// The Earth distance four pairs at a time; compiled with AVX2 and FMA, run only after a CPU check.
#include "earth_distance_batch.h"

#include <immintrin.h>
#include <sleef.h>

#include <cmath>

namespace neighbours {
namespace detail {

namespace {

constexpr double kPi = 3.141592653589793;

// The same operations in the same order as distanceEarthKm; only sin, cos and asin differ (SIMD
// versions accurate to 3.5 ulp, twice as fast as the 1-ulp ones and still far inside 1e-12). The
// build switches off fused multiply-add for this file, so products and sums round exactly as in the
// scalar function.
inline __m256d earthDistance4(const float *const *rows, const float *b, __m256d cosB) {
    const __m128 latA = _mm_setr_ps(rows[0][0], rows[1][0], rows[2][0], rows[3][0]);
    const __m128 lonA = _mm_setr_ps(rows[0][1], rows[1][1], rows[2][1], rows[3][1]);
    const __m128 latB = _mm_set1_ps(b[0]);
    const __m128 lonB = _mm_set1_ps(b[1]);
    const __m256d pi = _mm256_set1_pd(kPi);
    const __m256d d180 = _mm256_set1_pd(180.0);
    const __m256d half = _mm256_set1_pd(0.5);
    auto halfAngle = [&](__m128 degrees) {
        const __m256d x = _mm256_cvtps_pd(degrees);
        return _mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(x, pi), d180), half);
    };
    const __m256d s1 = Sleef_sind4_u35avx2(halfAngle(_mm_sub_ps(latA, latB)));
    const __m256d s2 = Sleef_sind4_u35avx2(halfAngle(_mm_sub_ps(lonA, lonB)));
    const __m256d cosA
        = Sleef_cosd4_u35avx2(_mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(latA), pi), d180));
    __m256d h = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(cosB, cosA), s2), s2);
    h = _mm256_add_pd(h, _mm256_mul_pd(s1, s1));
    const __m256d sinMean = Sleef_sind4_u35avx2(halfAngle(_mm_add_ps(latA, latB)));
    const __m256d radius
        = _mm256_sub_pd(_mm256_set1_pd(6378.0), _mm256_mul_pd(_mm256_set1_pd(21.0), sinMean));
    const __m256d one = _mm256_set1_pd(1.0);
    h = _mm256_blendv_pd(h, one, _mm256_cmp_pd(h, one, _CMP_GT_OQ));
    const __m256d angle = Sleef_asind4_u35avx2(_mm256_sqrt_pd(h));
    return _mm256_mul_pd(angle, _mm256_mul_pd(radius, _mm256_set1_pd(2.0)));
}

} // namespace

void distanceEarthKmBatchAvx2(const float *const *rows, int count, const float *b, double *out) {
    // cos of the common row is the same for every pair: the scalar library's value, once.
    const __m256d cosB = _mm256_set1_pd(std::cos(double(b[0]) * kPi / 180));
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd(out + i, earthDistance4(rows + i, b, cosB));
    if (i < count) {
        // The tail padded with the common row; its distances are dropped.
        const float *tail[4] = {b, b, b, b};
        for (int j = i; j < count; ++j)
            tail[j - i] = rows[j];
        double values[4];
        _mm256_storeu_pd(values, earthDistance4(tail, b, cosB));
        for (int j = i; j < count; ++j)
            out[j] = values[j - i];
    }
}

} // namespace detail
} // namespace neighbours
