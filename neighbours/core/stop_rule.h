// SPDX-License-Identifier: LicenseRef-Koralith
// The query's stop rule for each distance: the projection gap beyond which no nearer row is left.
#pragma once

#include "neighbours/core/distance.h"
#include "neighbours/core/earth_chord.h"

#include <cmath>

namespace neighbours {
namespace detail {

/// The query stops at a projection gap whose implied lower bound of the distance exceeds
/// optimisticStop × the k-th distance; gapLimit() is that test turned into a gap. Projections are
/// Euclidean, of the rows or (Earth) of their unit vectors, so a gap never exceeds the Euclidean
/// distance of the points, and the lower bound of each distance is:
/// - "L2" and "L1": the gap itself (L1 is never below the Euclidean distance);
/// - the mixtures w_inf × largest + w_1 × mean of n differences: the gap × (w_inf / sqrt(n) +
///   w_1 / n), as the largest difference is at least the Euclidean distance over sqrt(n) and the
///   sum at least the Euclidean distance;
/// - the Earth distance: 2 × 6357 km × asin(chord / 2), the chord at least the gap (EarthChord).
/// Any other function is taken at the gap itself.
class StopRule {
public:
    StopRule(DistanceFunction distance, int variableCount, double optimisticStop,
             const EarthChord *earth)
        : m_stop(optimisticStop), m_earth(earth) {
        if (distance == distanceL2Squared)
            m_kind = Kind::SquaredEuclidean;
        else if (distance == distanceMix90)
            setMixture(0.9, 0.1, variableCount);
        else if (distance == distanceMix95)
            setMixture(0.95, 0.05, variableCount);
        else if (distance == distanceEarthKm && earth)
            m_kind = Kind::Earth;
    }

    /// The largest gap at which a row within optimisticStop × kth of the query may lie; kth is
    /// the index's function's value (squared for "L2").
    double gapLimit(double kth) const {
        switch (m_kind) {
        case Kind::SquaredEuclidean:
            return m_stop * std::sqrt(kth);
        case Kind::Mixture:
            return m_stop * kth / m_factor;
        case Kind::Earth:
            return m_earth->gapBeyond(m_stop * kth);
        case Kind::Gap:
            break;
        }
        return m_stop * kth;
    }

private:
    enum class Kind { Gap, SquaredEuclidean, Mixture, Earth };

    void setMixture(double weightLargest, double weightMean, int variableCount) {
        m_kind = Kind::Mixture;
        // No variables: every distance is 0, as is every gap.
        const double n = variableCount > 0 ? variableCount : 1;
        m_factor = weightLargest / std::sqrt(n) + weightMean / n;
    }

    Kind m_kind = Kind::Gap;
    double m_stop;
    double m_factor = 1;
    const EarthChord *m_earth;
};

} // namespace detail
} // namespace neighbours
