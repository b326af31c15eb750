// SPDX-License-Identifier: LicenseRef-Koralith
// Each distance as a type whose comparison of two rows a loop inlines, and the one switch that
// enters a loop made for the distance of a run.
#pragma once

#include "neighbours/core/distance.h"
#include "neighbours/core/l2_lanes.h"

#include <cmath>

namespace neighbours {

// The definitions' own arithmetic: distance.cpp's functions are these, so a loop that inlines
// one computes the same value bit for bit (in code built without fused multiply-add, as every
// user of the kernel is). Each gives the distance of rows a and b of nVariables floats.

/// "L2": the lanes of l2_lanes.h.
struct L2SquaredDistance {
    static constexpr DistanceKind kKind = DistanceKind::L2Squared;
    double operator()(int nVariables, const float *a, const float *b) const {
        return detail::l2SquaredLanes(nVariables, a, b);
    }
};

/// "L1": each difference in single precision, its absolute value added from the last variable to
/// the first in double precision.
struct L1Distance {
    static constexpr DistanceKind kKind = DistanceKind::L1;
    double operator()(int nVariables, const float *a, const float *b) const {
        double sum = 0.0;
        for (int i = nVariables - 1; i >= 0; --i)
            sum += std::fabs(a[i] - b[i]);
        return sum;
    }
};

/// The mixtures: the largest and the summed absolute difference in L1's loop, then
/// (sum × weightMean) / n + largest × weightLargest; 0 without variables (no division of 0 by 0).
struct MixtureDistance {
    static constexpr DistanceKind kKind = DistanceKind::Mixture;
    double operator()(int nVariables, const float *a, const float *b) const {
        if (nVariables <= 0)
            return 0.0;
        double sum = 0.0;
        double largest = 0.0;
        for (int i = nVariables - 1; i >= 0; --i) {
            const float e = std::fabs(a[i] - b[i]);
            sum += e;
            if (e > largest)
                largest = e;
        }
        return (sum * weightMean) / nVariables + largest * weightLargest;
    }
    double weightMean;
    double weightLargest;
};

/// The Earth distance, called: its trigonometry outweighs the call.
struct EarthKmDistance {
    static constexpr DistanceKind kKind = DistanceKind::EarthKm;
    double operator()(int nVariables, const float *a, const float *b) const {
        return distanceEarthKm(nVariables, a, b);
    }
};

/// Calls body with the type of distance (one of the four above, a mixture with its weights) and
/// returns what it returns: the one switch before a loop that evaluates the distance for every
/// row and centre.
template <class Body> decltype(auto) withDistanceType(const Distance &distance, Body &&body) {
    switch (distance.kind()) {
    case DistanceKind::L2Squared:
        return body(L2SquaredDistance{});
    case DistanceKind::Mixture:
        return body(MixtureDistance{distance.weightMean(), distance.weightLargest()});
    case DistanceKind::EarthKm:
        return body(EarthKmDistance{});
    case DistanceKind::L1:
        break;
    }
    return body(L1Distance{});
}

} // namespace neighbours
