// SPDX-License-Identifier: LicenseRef-Koralith
// The distances as the query's scan computes them, one row or a block of rows at a time, and the
// searches for the next row that enters the results.
#pragma once

#include "neighbours/core/l2_lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <limits>

namespace neighbours {
namespace detail {

/// The distance of an empty result slot.
constexpr double kEmptyDistance = 1e300;

// The distances the scan computes, as small function objects so that the per-candidate call is
// inlined where the definition allows. Each gives f(row x, query row), in that argument order;
// block() gives out[i] for count rows stored one after the other, stride floats apart.
struct L2Metric {
    using Value = float; // "L2" is a single-precision value
    double operator()(const float *x) const { return l2SquaredLanes(nVariables, x, query); }
    void block(const float *rows, int stride, int count, float *out) const {
        for (int i = 0; i < count; ++i)
            out[i] = l2SquaredLanes(nVariables, rows + std::size_t(i) * stride, query);
    }
    int nVariables;
    const float *query;
};

// The same with the variable count known when compiling, which unrolls the lanes completely.
template <int N> struct FixedL2Metric {
    using Value = float;
    double operator()(const float *x) const { return l2SquaredLanes(N, x, query); }
    void block(const float *rows, int stride, int count, float *out) const {
        for (int i = 0; i < count; ++i)
            out[i] = l2SquaredLanes(N, rows + std::size_t(i) * stride, query);
    }
    const float *query;
};

#if defined(__SSE2__)
// Two variables, four rows at a time. The lane order of "L2" with two variables is
// (0 + 0) + (dx² + dy²), which is dx² + dy² exactly, so the values are the same bit for bit.
template <>
inline void FixedL2Metric<2>::block(const float *rows, int stride, int count, float *out) const {
    int i = 0;
    if (stride == 2) {
        const __m128 qx = _mm_set1_ps(query[0]);
        const __m128 qy = _mm_set1_ps(query[1]);
        for (; i + 4 <= count; i += 4) {
            const __m128 a = _mm_loadu_ps(rows + 2 * i);     // x0 y0 x1 y1
            const __m128 b = _mm_loadu_ps(rows + 2 * i + 4); // x2 y2 x3 y3
            const __m128 dx = _mm_sub_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), qx);
            const __m128 dy = _mm_sub_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), qy);
            _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
        }
    }
    for (; i < count; ++i)
        out[i] = l2SquaredLanes(2, rows + std::size_t(i) * stride, query);
}
#endif

// The squared chord between unit vectors (x, y, z, 0) of the Earth distance's points, as
// l2SquaredLanes(4) forms it: (dx² + dy²) + dz², the last lane adding zero. block() takes four
// points at a time, one coordinate of four rows per lane, in the same operations, so the values
// are the same bit for bit.
struct UnitVectorChord {
    using Value = float;
    double operator()(const float *x) const { return l2SquaredLanes(4, x, query); }
    void block(const float *points, int stride, int count, float *out) const {
        int i = 0;
#if defined(__SSE2__)
        const __m128 q = _mm_loadu_ps(query);
        for (; i + 4 <= count; i += 4) {
            const float *p = points + std::size_t(i) * stride;
            __m128 a = squared(p, q), b = squared(p + stride, q);
            __m128 c = squared(p + 2 * stride, q), d = squared(p + 3 * stride, q);
            _MM_TRANSPOSE4_PS(a, b, c, d); // a: the four dx², b: dy², c: dz², d: zeros
            _mm_storeu_ps(out + i, _mm_add_ps(_mm_add_ps(a, b), c));
        }
#endif
        for (; i < count; ++i)
            out[i] = l2SquaredLanes(4, points + std::size_t(i) * stride, query);
    }
    const float *query;

private:
#if defined(__SSE2__)
    static __m128 squared(const float *p, __m128 q) {
        const __m128 d = _mm_sub_ps(_mm_loadu_ps(p), q);
        return _mm_mul_ps(d, d);
    }
#endif
};

// Any other distance, as its type (distance_types.h), whose arithmetic is inlined.
template <class Distance> struct RowMetric {
    using Value = double;
    double operator()(const float *x) const { return distance(nVariables, x, query); }
    void block(const float *rows, int stride, int count, double *out) const {
        for (int i = 0; i < count; ++i)
            out[i] = distance(nVariables, rows + std::size_t(i) * stride, query);
    }
    Distance distance;
    int nVariables;
    const float *query;
};

// The first j in [from, to) with values[j] < threshold, or to.
inline int firstBelow(const double *values, int from, int to, double threshold) {
    int j = from;
    while (j < to && !(values[j] < threshold))
        ++j;
    return j;
}

inline int firstBelow(const float *values, int from, int to, float threshold) {
    int j = from;
#if defined(__SSE2__)
    const __m128 bound = _mm_set1_ps(threshold);
    for (; j + 4 <= to; j += 4) {
        const int mask = _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(values + j), bound));
        if (mask != 0)
            return j + __builtin_ctz(unsigned(mask));
    }
#endif
    while (j < to && !(values[j] < threshold))
        ++j;
    return j;
}

// The last i in [from, to) with values[i] < threshold, or from - 1.
inline int lastBelow(const double *values, int from, int to, double threshold) {
    int i = to - 1;
    while (i >= from && !(values[i] < threshold))
        --i;
    return i;
}

inline int lastBelow(const float *values, int from, int to, float threshold) {
    int i = to;
#if defined(__SSE2__)
    const __m128 bound = _mm_set1_ps(threshold);
    for (; i - 4 >= from; i -= 4) {
        const int mask = _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(values + i - 4), bound));
        if (mask != 0)
            return i - 4 + (31 - __builtin_clz(unsigned(mask)));
    }
#endif
    --i;
    while (i >= from && !(values[i] < threshold))
        --i;
    return i;
}

// A slot's distance as a threshold for values of type Value. "L2" values are floats, and so is
// every filled slot's distance; the empty marker kEmptyDistance becomes infinity, which no finite
// float reaches either.
template <class Value> Value thresholdOf(double slotDistance);
template <> inline double thresholdOf<double>(double slotDistance) { return slotDistance; }
template <> inline float thresholdOf<float>(double slotDistance) {
    return slotDistance >= kEmptyDistance ? std::numeric_limits<float>::infinity()
                                          : float(slotDistance);
}

} // namespace detail
} // namespace neighbours
