// SPDX-License-Identifier: LicenseRef-Koralith
// Runs a hot loop with the selected distance, the "L2" one inlined instead of called.
#pragma once

#include "distance.h"
#include "l2_lanes.h"

namespace reduction {

/// distanceL2Squared itself, inlined: the same single-precision operations in the same order, so
/// the values are the same bit for bit.
struct InlineL2Squared {
    double operator()(int nVariables, const float *a, const float *b) const {
        return neighbours::detail::l2SquaredLanes(nVariables, a, b);
    }
};

/// Any other distance, through its function pointer.
struct CalledDistance {
    neighbours::DistanceFunction function;
    double operator()(int nVariables, const float *a, const float *b) const {
        return function(nVariables, a, b);
    }
};

/// Calls body with a distance functor for distance. The k-means search evaluates a distance for
/// every row and every centre, so "L2", the usual choice, saves an indirect call per evaluation.
template <class Body> void withDistance(neighbours::DistanceFunction distance, Body &&body) {
    if (distance == neighbours::distanceL2Squared)
        body(InlineL2Squared{});
    else
        body(CalledDistance{distance});
}

} // namespace reduction
