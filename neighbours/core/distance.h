// SPDX-License-Identifier: LicenseRef-Koralith
// The five distances between float rows, and the distance as a value chosen once per run: what it
// is, how it compares rows, what a projection gap bounds, what it asks of stored values and what
// is written of it.
#pragma once

#include "neighbours/core/distance_kind.h"
#include "neighbours/core/earth_chord.h"

#include <cmath>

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

/// The function of that index (0 to 4, in the order above); any other index gives distanceL1.
DistanceFunction distanceFunctionFor(int distanceDefinition);

class GapBound;

/// One of the five definitions, chosen once per run (from the operators' distanceDefinition) and
/// handed to everything that measures. Hot loops take it as a type instead, entered through one
/// switch (distance_types.h), so that they never ask which distance they run with.
class Distance {
public:
    static constexpr int kDefinitionCount = 5;

    /// The definition of that index, in the dialogs' order (0 "L2" to 4 the Earth distance); any
    /// other index is "L1", as distanceFunctionFor reads it.
    static Distance ofDefinition(int distanceDefinition);
    /// Whether an index names a definition of its own; any other is read as "L1".
    static bool isDefinition(int distanceDefinition) {
        return distanceDefinition >= 0 && distanceDefinition < kDefinitionCount;
    }
    static Distance l2Squared() { return ofDefinition(0); }
    static Distance l1() { return ofDefinition(1); }
    static Distance mixture90() { return ofDefinition(2); }
    static Distance mixture95() { return ofDefinition(3); }
    static Distance earthKm() { return ofDefinition(4); }

    DistanceKind kind() const { return m_kind; }
    /// Its index among the definitions (1 for any index read as "L1").
    int definition() const { return m_definition; }
    /// A mixture's weight of the largest and of the mean absolute difference; 0 for the others.
    double weightLargest() const { return m_weightLargest; }
    double weightMean() const { return m_weightMean; }
    /// The definition's function, whose value this distance is bit for bit.
    DistanceFunction function() const { return m_function; }
    /// The distance between rows a and b, through the function.
    double operator()(int nVariables, const float *a, const float *b) const {
        return m_function(nVariables, a, b);
    }

    /// Whether the distance written for the user is the square root of the value computed: "L2",
    /// whose values are squared, when its caller writes lengths.
    bool writesSquareRoot() const { return m_kind == DistanceKind::L2Squared; }

    /// What the distance asks of a stored value: with the Earth distance, variable 0 is a latitude
    /// and variable 1 a longitude in decimal degrees, each at most `limit` in size.
    struct ValueRange {
        const char *what;
        double limit;
    };
    /// How many leading variables have a range: 2 for the Earth distance, 0 for the others,
    /// which take any stored value.
    int rangedVariables() const { return m_kind == DistanceKind::EarthKm ? 2 : 0; }
    ValueRange valueRange(int variable) const {
        return variable == 0 ? ValueRange{"latitude", 90} : ValueRange{"longitude", 360};
    }

    /// What a projection gap tells of this distance, for the queries of one row of variableCount
    /// variables, at scale times a value (a query's optimisticStop); earth: that row's chord
    /// bounds, read with the Earth distance only.
    GapBound gapBound(int variableCount, const detail::EarthChord &earth, double scale = 1) const;

    bool operator==(const Distance &other) const { return m_definition == other.m_definition; }
    bool operator!=(const Distance &other) const { return !(*this == other); }

private:
    Distance(DistanceKind kind, int definition, DistanceFunction evaluate, double weightLargest,
             double weightMean)
        : m_kind(kind), m_definition(definition), m_function(evaluate),
          m_weightLargest(weightLargest), m_weightMean(weightMean) {}

    DistanceKind m_kind;
    int m_definition;
    DistanceFunction m_function;
    double m_weightLargest;
    double m_weightMean;
};

/// A lower bound of a distance from a projection gap, in the form the searches prune with:
/// widestGap(value) is the widest gap along a projection at which a row may lie within scale
/// times value of the query, so that beyond it every row is farther. The scale multiplies a
/// length: for "L2" the Euclidean distance, the square root of its value. The index projects the
/// rows themselves, or with the Earth distance their unit vectors (NeighbourIndex::points()), and
/// a gap never exceeds the Euclidean distance of the points, so the gap of a length L is:
/// - "L2" and "L1": L itself (L1 is never below the Euclidean distance);
/// - the mixtures w_inf × largest + w_1 × mean of n differences: L / (w_inf / sqrt(n) + w_1 / n),
///   as the largest difference is at least the Euclidean distance over sqrt(n) and the sum at
///   least the Euclidean distance;
/// - the Earth distance: the gap beyond which every chord is longer than L km allows
///   (EarthChord::gapBeyond, 2 × 6357 km × asin(chord / 2) with its rounding).
class GapBound {
public:
    double widestGap(double value) const {
        switch (m_kind) {
        case DistanceKind::L2Squared:
            return m_scale * std::sqrt(value);
        case DistanceKind::Mixture:
            return m_scale * value / m_factor;
        case DistanceKind::EarthKm:
            return m_earth->gapBeyond(m_scale * value);
        case DistanceKind::L1:
            break;
        }
        return m_scale * value;
    }

private:
    friend class Distance;
    GapBound(DistanceKind kind, double scale, double factor, const detail::EarthChord *earth)
        : m_kind(kind), m_scale(scale), m_factor(factor), m_earth(earth) {}

    DistanceKind m_kind;
    double m_scale;
    double m_factor;
    const detail::EarthChord *m_earth;
};

} // namespace neighbours
