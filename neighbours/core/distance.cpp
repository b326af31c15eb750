// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/distance.h"

#include "neighbours/core/l2_lanes.h"

#include <cmath>

namespace neighbours {

namespace {

constexpr double kPi = 3.141592653589793;

// The shared loop of the two mixtures: largest and summed absolute difference, from the last
// variable to the first, each difference formed in single precision.
double mixture(int nVariables, const float *a, const float *b, double weightL1, double weightMax) {
    if (nVariables <= 0)
        return 0.0; // no variables, no difference (and no division of 0 by 0)
    double sum = 0.0;
    double largest = 0.0;
    for (int i = nVariables - 1; i >= 0; --i) {
        const float e = std::fabs(a[i] - b[i]);
        sum += e;
        if (e > largest)
            largest = e;
    }
    return (sum * weightL1) / nVariables + largest * weightMax;
}

} // namespace

double distanceL2Squared(int nVariables, const float *a, const float *b) {
    return detail::l2SquaredLanes(nVariables, a, b);
}

double distanceL1(int nVariables, const float *a, const float *b) {
    double sum = 0.0;
    for (int i = nVariables - 1; i >= 0; --i)
        sum += std::fabs(a[i] - b[i]);
    return sum;
}

double distanceMix90(int nVariables, const float *a, const float *b) {
    return mixture(nVariables, a, b, 0.1, 0.9);
}

double distanceMix95(int nVariables, const float *a, const float *b) {
    return mixture(nVariables, a, b, 0.05, 0.95);
}

double distanceEarthKm(int /*nVariables*/, const float *a, const float *b) {
    return distanceEarthKmFromCosines(a, b, latitudeCosine(a[0]), latitudeCosine(b[0]));
}

double latitudeCosine(float latitude) { return std::cos(double(latitude) * kPi / 180); }

double distanceEarthKmFromCosines(const float *a, const float *b, double cosineA, double cosineB) {
    // The differences and the latitude sum are single precision, everything else double.
    const float latitudeDifference = a[0] - b[0];
    const float longitudeDifference = a[1] - b[1];
    const float latitudeSum = a[0] + b[0];
    const double s1 = std::sin(double(latitudeDifference) * kPi / 180 * 0.5);
    const double s2 = std::sin(double(longitudeDifference) * kPi / 180 * 0.5);
    double h = cosineB * cosineA * s2 * s2 + s1 * s1;
    const double radius = 6378 - 21 * std::sin(double(latitudeSum) * kPi / 180 * 0.5);
    if (h > 1)
        h = 1; // rounding near antipodal points
    return std::asin(std::sqrt(h)) * (radius * 2);
}

DistanceFunction distanceFunctionFor(int distanceDefinition) {
    switch (distanceDefinition) {
    case 0:
        return distanceL2Squared;
    case 1:
        return distanceL1;
    case 2:
        return distanceMix90;
    case 3:
        return distanceMix95;
    case 4:
        return distanceEarthKm;
    default:
        return distanceL1;
    }
}

} // namespace neighbours
