// SPDX-License-Identifier: LicenseRef-Koralith
// A cheap lower bound of the Earth distance, with which the scan passes over far candidates.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace neighbours {
namespace detail {

/// A value never above the square of distanceEarthKm(2, a, b) for a fixed row b, from a few
/// multiplications: the Earth scan weighs many candidates per row, and nearly all of them are far
/// beyond the k-th distance, which this bound shows without a sine, cosine, arcsine or square
/// root. It follows the function's formula with lower bounds in place of its pieces:
/// sin y >= y - y^3 / 6 on [0, pi / 2] (after folding the half angle there),
/// cos(lat a) >= cos(lat b) - |lat a - lat b|, asin t >= t, and a radius of at least 6357 km; a
/// relative margin covers rounding. 0 where the rows are outside the ranges these steps need
/// (latitudes beyond 90 degrees, longitudes more than 360 apart, values that are not numbers).
class EarthLowerBound {
public:
    explicit EarthLowerBound(const float *b)
        : m_latitude(b[0]), m_longitude(b[1]), m_valid(std::fabs(b[0]) <= 90),
          m_cosLatitude(m_valid ? std::cos(double(b[0]) * kPi / 180) : 0) {}

    double operator()(const float *a) const {
        const float latitudeDifference = a[0] - m_latitude; // as distanceEarthKm forms them
        const float longitudeDifference = a[1] - m_longitude;
        if (!m_valid || !(std::fabs(a[0]) <= 90) || !(std::fabs(longitudeDifference) <= 360))
            return 0;
        const double s1 = sineBelow(foldedHalfAngle(latitudeDifference));
        const double s2 = sineBelow(foldedHalfAngle(longitudeDifference));
        const double apart = std::fabs(double(a[0]) - double(m_latitude)) * (kPi / 180);
        const double cosA = std::max(0.0, m_cosLatitude - apart);
        const double h = std::min(1.0, m_cosLatitude * cosA * s2 * s2 + s1 * s1);
        return kDiameterSquared * (1 - 1e-9) * h;
    }

    /// out[i] = (*this)(rows + 2 i) for count rows of two floats one after the other (the row
    /// window), two at a time where SSE2 is there.
    void block(const float *rows, int count, double *out) const {
        int i = 0;
#if defined(__SSE2__)
        if (m_valid) {
            const __m128 origin = _mm_setr_ps(m_latitude, m_longitude, m_latitude, m_longitude);
            const __m128d signs = _mm_set1_pd(-0.0);
            const __m128d halfRadians = _mm_set1_pd(kPi / 360);
            const __m128d pi = _mm_set1_pd(kPi);
            const __m128d sixth = _mm_set1_pd(1.0 / 6);
            const __m128d cosB = _mm_set1_pd(m_cosLatitude);
            const __m128d latitudeB = _mm_set1_pd(double(m_latitude));
            const __m128d radians = _mm_set1_pd(kPi / 180);
            const __m128d zero = _mm_setzero_pd();
            const __m128d one = _mm_set1_pd(1.0);
            const __m128d scale = _mm_set1_pd(kDiameterSquared * (1 - 1e-9));
            const __m128d latitudeLimit = _mm_set1_pd(90.0);
            const __m128d longitudeLimit = _mm_set1_pd(360.0);
            auto sineBelow2 = [&](__m128d difference) {
                const __m128d y = _mm_mul_pd(_mm_andnot_pd(signs, difference), halfRadians);
                const __m128d f = _mm_min_pd(y, _mm_sub_pd(pi, y));
                return _mm_sub_pd(f, _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(f, f), f), sixth));
            };
            for (; i + 2 <= count; i += 2) {
                const __m128 pair = _mm_loadu_ps(rows + 2 * i); // lat0 lon0 lat1 lon1
                // The differences in single precision, as distanceEarthKm forms them.
                const __m128 difference = _mm_sub_ps(pair, origin);
                const __m128d d0 = _mm_cvtps_pd(difference);
                const __m128d d1 = _mm_cvtps_pd(_mm_movehl_ps(difference, difference));
                const __m128d latitudeDifference = _mm_unpacklo_pd(d0, d1);
                const __m128d longitudeDifference = _mm_unpackhi_pd(d0, d1);
                const __m128d p0 = _mm_cvtps_pd(pair);
                const __m128d p1 = _mm_cvtps_pd(_mm_movehl_ps(pair, pair));
                const __m128d latitude = _mm_unpacklo_pd(p0, p1);
                const __m128d s1 = sineBelow2(latitudeDifference);
                const __m128d s2 = sineBelow2(longitudeDifference);
                const __m128d apart
                    = _mm_mul_pd(_mm_andnot_pd(signs, _mm_sub_pd(latitude, latitudeB)), radians);
                const __m128d cosA = _mm_max_pd(zero, _mm_sub_pd(cosB, apart));
                __m128d h = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(cosB, cosA), s2), s2);
                h = _mm_min_pd(one, _mm_add_pd(h, _mm_mul_pd(s1, s1)));
                const __m128d inRange = _mm_and_pd(
                    _mm_cmple_pd(_mm_andnot_pd(signs, latitude), latitudeLimit),
                    _mm_cmple_pd(_mm_andnot_pd(signs, longitudeDifference), longitudeLimit));
                _mm_storeu_pd(out + i, _mm_and_pd(inRange, _mm_mul_pd(scale, h)));
            }
        }
#endif
        for (; i < count; ++i)
            out[i] = (*this)(rows + 2 * i);
    }

private:
    // |degrees| / 2 in radians, folded into [0, pi / 2] where the sine has the same value.
    // (Products with constants rather than divisions: the margin covers their rounding.)
    static double foldedHalfAngle(float degrees) {
        const double y = std::fabs(double(degrees)) * (kPi / 360);
        return y > kPi / 2 ? kPi - y : y;
    }
    static double sineBelow(double y) { return y - y * y * y * (1.0 / 6); }
    static constexpr double kPi = 3.141592653589793;
    static constexpr double kDiameterSquared = (2 * 6357.0) * (2 * 6357.0);

    float m_latitude;
    float m_longitude;
    bool m_valid;
    double m_cosLatitude;
};

} // namespace detail
} // namespace neighbours
