// SPDX-License-Identifier: LicenseRef-Koralith
// Generated instances of the assignment problem for the benchmarks and their exact peers.
#pragma once

#include "assignment/core/problem.h"

#include <cstdint>
#include <vector>

namespace bench {

/// How the probabilities are drawn. Both families have 15 % zero pairs and one product with
/// maximum quantity 0; the others share capacityShare·C·X units by random weights (each at least
/// 1).
enum class InstanceFamily {
    /// One segment per customer, squared-uniform segment affinities, product attractiveness and
    /// uniform noise; margins log-uniform in [1, 100].
    Segments,
    /// Every customer a mix of two segments with log-normal affinities, log-normal activity and
    /// noise, 2 % dormant customers (no revenue at all); log-normal margins and capacity weights.
    MixedSegments,
};

struct InstanceShape {
    const char *name;
    int customers;
    int products;
    int nAds;
    double capacityShare; ///< Σ maximum quantities as a share of C·X
    InstanceFamily family = InstanceFamily::Segments;
};

struct GeneratedInstance {
    InstanceShape shape;
    std::vector<float> probabilities; ///< C·P, row-major; float as the operator keeps them
    std::vector<double> margins;      ///< P
    std::vector<int> maxQuantities;   ///< P; exactly one is 0
};

GeneratedInstance generateInstance(const InstanceShape &shape, std::uint32_t seed);

/// The instance as the operator loads it: the products with capacity in their order, stored
/// revenues with the offset and the dummy row. Owns what problem points into.
struct LoadedInstance {
    explicit LoadedInstance(const GeneratedInstance &instance);
    LoadedInstance(const LoadedInstance &) = delete;
    LoadedInstance &operator=(const LoadedInstance &) = delete;

    std::vector<int> productIndex; ///< generated index of every loaded product
    std::vector<float> revenue;    ///< (C+1)·P'
    std::vector<int> maxQuantities;
    assignment::Problem problem;

    /// The ER of pair (c, loaded product p) exactly as the operator counts it.
    double er(int c, int p) const {
        return double(revenue[std::size_t(c) * std::size_t(problem.nProducts) + std::size_t(p)])
               - assignment::kRevenueOffset;
    }
};

/// One product list per customer (loaded product indices); empty or X products each.
using Assignment = std::vector<std::vector<int>>;

struct Checked {
    double expectedRevenue = 0.0;
    bool feasible = false;
};

/// ER and feasibility of assignment for the loaded instance, independent of any solver.
Checked checkAssignment(const LoadedInstance &loaded, int nAds, const Assignment &assignment);

} // namespace bench
