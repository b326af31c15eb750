// SPDX-License-Identifier: LicenseRef-Koralith
// Runs a hot loop with the selected distance, the "L2" one inlined instead of called.
#pragma once

#include "neighbours/core/distance.h"
#include "neighbours/core/l2_lanes.h"

namespace neighbours {

/// distanceL2Squared itself, inlined: the same single-precision operations in the same order, so
/// the values are the same bit for bit (in code built without fused multiply-add, as the kernel).
struct InlineL2Squared {
    double operator()(int nVariables, const float *a, const float *b) const {
        return detail::l2SquaredLanes(nVariables, a, b);
    }
};

/// Any other distance, through its function pointer.
struct CalledDistance {
    DistanceFunction function;
    double operator()(int nVariables, const float *a, const float *b) const {
        return function(nVariables, a, b);
    }
};

/// Calls body with a distance functor for distance. A loop that evaluates a distance for every
/// row and every centre (k-means) saves an indirect call per evaluation with "L2", the usual
/// choice.
template <class Body> void withDistance(DistanceFunction distance, Body &&body) {
    if (distance == distanceL2Squared)
        body(InlineL2Squared{});
    else
        body(CalledDistance{distance});
}

} // namespace neighbours
