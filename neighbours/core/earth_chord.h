// SPDX-License-Identifier: LicenseRef-Koralith
// What the chord between two unit vectors tells of the Earth distance between their rows.
#pragma once

#include <cmath>
#include <limits>

namespace neighbours {
namespace detail {

/// Bounds for the query of one row under the Earth distance, whose index projects the rows' unit
/// vectors (NeighbourIndex::points()). For the exact unit vectors of two (latitude, longitude)
/// pairs the haversine term of distanceEarthKm is h = chord² / 4 for any values, so the distance
/// is 2 R asin(chord / 2) with R at least 6357 km. What the bounds add to that is the rounding:
/// - the function forms the differences of latitude and longitude in single precision. A rounded
///   longitude difference is the query moved along its parallel, by at most 2^-24 of
///   |longitude| + the largest |longitude| (taken twice here); a rounded latitude difference
///   changes the distance by at most 13 × 2^-24 of it, as long as it is below kSureKm (taken as
///   1e-6). Nearer the antipode the arcsine amplifies the rounding: no bound is given there.
/// - stored unit vectors are within sqrt(3) × 2^-25 of the exact ones, so a chord between them
///   within 1.04e-7 of the exact chord; a stored projection is within 2^-24 of the exact one
///   (|projection| <= 2), and a gap the scan forms in single precision within 2^-24 of itself.
class EarthChord {
public:
    EarthChord() = default; // for queries under other distances, which never ask
    EarthChord(const float *queryRow, double largestLongitude)
        : m_marginKm(kRadiusMaxKm * std::fabs(std::cos(double(queryRow[0]) * kPi / 180))
                     * std::ldexp(std::fabs(double(queryRow[1])) + largestLongitude, -23) * kPi
                     / 180) {}

    /// The longest exact chord between the query's and a row's unit vector when distanceEarthKm
    /// of the row is at most km; infinity when no bound is known.
    double chordWithin(double km) const {
        if (!(km < kSureKm))
            return std::numeric_limits<double>::infinity();
        const double t = (km + m_marginKm) / (1 - kRelative) / (2 * kRadiusMinKm);
        // 2 sin(t) from above without the call (every new k-th distance asks twice): for t >= 0
        // the sine's series cut after an odd power of positive sign is never below it.
        const double t2 = t * t;
        return 2 * t * (1 - t2 / 6 * (1 - t2 / 20));
    }
    /// A projection gap beyond which every row is farther than km.
    double gapBeyond(double km) const { return (chordWithin(km) + kStoredSlack) * (1 + 1e-7); }
    /// A chord², from the stored unit vectors in single precision (as l2SquaredLanes forms it),
    /// at or beyond which a row is farther than km.
    double squaredChordBeyond(double km) const {
        const double chord = chordWithin(km) + kVectorSlack;
        return chord * chord * (1 + 4e-7);
    }

private:
    static constexpr double kPi = 3.141592653589793;
    static constexpr double kRadiusMinKm = 6357;
    static constexpr double kRadiusMaxKm = 6399;
    static constexpr double kSureKm = 19000;
    static constexpr double kRelative = 1e-6;
    static constexpr double kVectorSlack = 1.1e-7; // the chord of two stored vectors
    static constexpr double kStoredSlack = 2.5e-7; // and the two stored projections

    double m_marginKm = 0; // the rounded longitude difference
};

} // namespace detail
} // namespace neighbours
