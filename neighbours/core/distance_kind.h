// SPDX-License-Identifier: LicenseRef-Koralith
// Which of the distances one is, alone: for code built for one instruction set per file, which
// must not take the distances' inline functions (the linker would keep one build of them).
#pragma once

namespace neighbours {

/// What a distance is (distance.h): "L2" (squared), "L1", a mixture of the largest and the mean
/// absolute difference, or kilometres on the Earth.
enum class DistanceKind { L2Squared, L1, Mixture, EarthKm };

} // namespace neighbours
