// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/distance.h"

#include "neighbours/core/distance_types.h"

#include <cmath>

namespace neighbours {

namespace {

constexpr double kPi = 3.141592653589793;

// The mixtures' weights of the largest and of the mean absolute difference.
constexpr double kMix90Largest = 0.9;
constexpr double kMix90Mean = 0.1;
constexpr double kMix95Largest = 0.95;
constexpr double kMix95Mean = 0.05;

} // namespace

double distanceL2Squared(int nVariables, const float *a, const float *b) {
    return L2SquaredDistance{}(nVariables, a, b);
}

double distanceL1(int nVariables, const float *a, const float *b) {
    return L1Distance{}(nVariables, a, b);
}

double distanceMix90(int nVariables, const float *a, const float *b) {
    // The mean's weight comes first here, while the Distance constructor takes the largest's
    // weight first.
    return MixtureDistance{kMix90Mean, kMix90Largest}(nVariables, a, b);
}

double distanceMix95(int nVariables, const float *a, const float *b) {
    return MixtureDistance{kMix95Mean, kMix95Largest}(nVariables, a, b);
}

double distanceEarthKm(int /*nVariables*/, const float *a, const float *b) {
    // Going through the version with given cosines keeps both routes on the same arithmetic, so a
    // scan with stored cosines gets identical values.
    return distanceEarthKmFromCosines(a, b, latitudeCosine(a[0]), latitudeCosine(b[0]));
}

double latitudeCosine(float latitude) { return std::cos(double(latitude) * kPi / 180); }

double distanceEarthKmFromCosines(const float *a, const float *b, double cosineA, double cosineB) {
    // The differences and the latitude sum are single precision, everything else double.
    const float latitudeDifference = a[0] - b[0];
    // The difference needs no wrapping at the date line, as the squared sine below repeats every
    // 360 degrees: 179 and -179 differ by 358, which counts like 2.
    const float longitudeDifference = a[1] - b[1];
    const float latitudeSum = a[0] + b[0];
    const double s1 = std::sin(double(latitudeDifference) * kPi / 180 * 0.5);
    const double s2 = std::sin(double(longitudeDifference) * kPi / 180 * 0.5);
    // This is the haversine formula: h is the squared sine of half the central angle between the
    // points.
    double h = cosineB * cosineA * s2 * s2 + s1 * s1;
    // Half the latitude sum is the mean latitude, so the radius is 6378 km when the mean lies on
    // the equator.
    const double radius = 6378 - 21 * std::sin(double(latitudeSum) * kPi / 180 * 0.5);
    // The arcsine of anything above 1 would be NaN.
    if (h > 1)
        h = 1; // rounding near antipodal points
    return std::asin(std::sqrt(h)) * (radius * 2);
}

Distance Distance::ofDefinition(int distanceDefinition) {
    switch (distanceDefinition) {
    case 0:
        return Distance(DistanceKind::L2Squared, 0, distanceL2Squared, 0, 0);
    case 2:
        return Distance(DistanceKind::Mixture, 2, distanceMix90, kMix90Largest, kMix90Mean);
    case 3:
        return Distance(DistanceKind::Mixture, 3, distanceMix95, kMix95Largest, kMix95Mean);
    case 4:
        return Distance(DistanceKind::EarthKm, 4, distanceEarthKm, 0, 0);
    // Index 1 lands here together with the unknown ones, and all record definition 1, so they
    // compare equal to l1().
    default:
        return Distance(DistanceKind::L1, 1, distanceL1, 0, 0);
    }
}

DistanceFunction distanceFunctionFor(int distanceDefinition) {
    return Distance::ofDefinition(distanceDefinition).function();
}

// The result keeps a pointer to earth, which must therefore outlive it.
GapBound Distance::gapBound(int variableCount, const detail::EarthChord &earth,
                            double scale) const {
    double factor = 1;
    if (m_kind == DistanceKind::Mixture) {
        // No variables: every distance is 0, as is every gap.
        const double n = variableCount > 0 ? variableCount : 1;
        // The smallest mixture value that a Euclidean length of 1 can have. For 4 variables at
        // weights 0.9 and 0.1 it is 0.45 + 0.025 = 0.475, so a value of 0.95 allows a gap of 2 at
        // scale 1.
        factor = m_weightLargest / std::sqrt(n) + m_weightMean / n;
    }
    return GapBound(m_kind, scale, factor, &earth);
}

} // namespace neighbours
