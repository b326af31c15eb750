// SPDX-License-Identifier: LicenseRef-Koralith
// The five distances between float rows, and the selector that maps an index to one of them.
#pragma once

namespace neighbours {

/// Distance between two rows of nVariables 32-bit floats. Stateless and safe to call from any
/// number of threads. Results are compared for ties and sorted, so each definition fixes its order
/// of operations; none reads past nVariables floats.
using DistanceFunction = double (*)(int nVariables, const float *a, const float *b);

/// Index 0, "L2": the squared Euclidean distance (no square root), accumulated in single
/// precision in a fixed lane order, so the value is the same bit for bit on every platform and
/// with or without SIMD. Rows are read in groups of 4 floats; the stored rows of the operators are
/// 16-byte aligned and padded to 4 floats, but correctness needs neither.
double distanceL2Squared(int nVariables, const float *a, const float *b);
/// Index 1, "L1": the sum of absolute differences, added from the last variable to the first.
double distanceL1(int nVariables, const float *a, const float *b);
/// Index 2: 0.9 × largest absolute difference + 0.1 × mean absolute difference; 0 for 0 variables.
double distanceMix90(int nVariables, const float *a, const float *b);
/// Index 3: 0.95 × largest absolute difference + 0.05 × mean absolute difference; 0 for 0
/// variables.
double distanceMix95(int nVariables, const float *a, const float *b);
/// Index 4: great-circle distance in kilometres between (latitude, longitude) pairs in decimal
/// degrees, elements 0 and 1 of each row whatever nVariables is. The radius follows the mean
/// latitude (6357 km at the North Pole, 6399 km at the South Pole).
double distanceEarthKm(int nVariables, const float *a, const float *b);
/// distanceEarthKm(2, a, b) from the cosines of both latitudes, each latitudeCosine() of the
/// row's element 0: the same value bit for bit, for a scan that keeps every row's cosine.
double distanceEarthKmFromCosines(const float *a, const float *b, double cosineA, double cosineB);
/// The cosine of a latitude in degrees, as distanceEarthKm forms it.
double latitudeCosine(float latitude);

/// The distance of that index (0 to 4, in the order above); any other index gives distanceL1.
/// Callers that need the true Euclidean distance recognise "L2" by comparing the result with
/// distanceL2Squared.
DistanceFunction distanceFunctionFor(int distanceDefinition);

} // namespace neighbours
