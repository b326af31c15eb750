// SPDX-License-Identifier: LicenseRef-Koralith
// Vectors of W floats for the searches over blocks of W points (one coordinate of W points to a
// vector), and "L2" of one row to a whole block in the distance function's own lane order. For
// the files that build those searches for one instruction set each.
#pragma once

#include <cstring>

namespace neighbours {
// Internal to each file that includes it: the files build it for different instruction sets, and
// the linker must never take the AVX2 build of a function for the portable one.
namespace {

// Vectors of the compiler's vector extension, one specialisation per width.
template <int W> struct FloatVector;
template <> struct FloatVector<4> { using Type = float __attribute__((vector_size(16))); };
template <> struct FloatVector<8> { using Type = float __attribute__((vector_size(32))); };
template <int W> using Floats = typename FloatVector<W>::Type;
using Floats4 = float __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));
template <int W> using Ints = decltype(Floats<W>{} < Floats<W>{});
using Ints4 = decltype(Floats4{} < Floats4{});
using Longs4 = decltype(Doubles4{} < Doubles4{});

template <class V> V load(const float *p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The lanes of a where mask is set, those of b elsewhere.
template <class V, class Mask> V choose(Mask mask, V a, V b) {
    return reinterpret_cast<V>((mask & reinterpret_cast<Mask>(a))
                               | (~mask & reinterpret_cast<Mask>(b)));
}

// |d| by clearing the sign bit, as std::fabs does.
inline Floats4 absolute(Floats4 d) {
    return reinterpret_cast<Floats4>(reinterpret_cast<Ints4>(d) & 0x7fffffff);
}

// "L2" of the row q to the W points of a block: the lanes of l2SquaredLanes (l2_lanes.h), one
// point to each vector lane: accumulators A and B of four lanes each, the n mod 4 trailing
// squares first into A, groups of 16 from the top alternating A, B, A, B, the groups of 4 left
// over to A, B, A from the highest, then (S0 + S1) + (S2 + S3) of S = A + B. The difference is
// taken row minus point, whose square is the same float. N fixes the count when compiling (0:
// the runtime count).
template <int W, int N> Floats<W> l2Lanes(int variableCount, const float *q, const float *block) {
    const int n = N > 0 ? N : variableCount;
    auto square = [&](int j) {
        const Floats<W> d = q[j] - load<Floats<W>>(block + W * j);
        return d * d;
    };
    Floats<W> a0{}, a1{}, a2{}, a3{}, b0{}, b1{}, b2{}, b3{};
    const int r = n & 3;
    int m = n - r;
    if (r == 1) {
        a0 = square(n - 1);
    } else if (r == 2) {
        a2 = square(n - 2);
        a3 = square(n - 1);
    } else if (r == 3) {
        a1 = square(n - 3);
        a2 = square(n - 2);
        a3 = square(n - 1);
    }
    while (m > 15) {
        a0 += square(m - 4);
        a1 += square(m - 3);
        a2 += square(m - 2);
        a3 += square(m - 1);
        b0 += square(m - 8);
        b1 += square(m - 7);
        b2 += square(m - 6);
        b3 += square(m - 5);
        a0 += square(m - 12);
        a1 += square(m - 11);
        a2 += square(m - 10);
        a3 += square(m - 9);
        b0 += square(m - 16);
        b1 += square(m - 15);
        b2 += square(m - 14);
        b3 += square(m - 13);
        m -= 16;
    }
    if (m == 12) {
        a0 += square(8);
        a1 += square(9);
        a2 += square(10);
        a3 += square(11);
    }
    if (m >= 8) {
        b0 += square(4);
        b1 += square(5);
        b2 += square(6);
        b3 += square(7);
    }
    if (m >= 4) {
        a0 += square(0);
        a1 += square(1);
        a2 += square(2);
        a3 += square(3);
    }
    return ((a0 + b0) + (a1 + b1)) + ((a2 + b2) + (a3 + b3));
}

} // namespace
} // namespace neighbours
