// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/assignment_instances.h"

#include "bench/support/bench_random.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace bench {

namespace {

constexpr int kSegments = 12;
// Both families test this share with a draw of its own for each pair they generate, after the
// pair's noise draw, so a zeroed pair uses up as many random numbers as a kept one.
constexpr double kZeroShare = 0.15;

// Draws come straight from std::mt19937, whose output the standard fixes, so a seed gives the same
// sequence with every library.
class Uniform {
public:
    explicit Uniform(std::uint32_t seed) : m_random(seed) {}
    /// [0, 1) from 53 bits; std::uniform_real_distribution differs between libraries.
    double operator()() {
        // 27 high bits and 26 low bits form an integer below 2^53, which a double holds exactly;
        // dividing by 2^53 therefore never rounds up to 1. Two statements fix which draw supplies
        // the high part.
        const std::uint64_t high = m_random() >> 5;
        const std::uint64_t low = m_random() >> 6;
        return double(high * 67108864u + low) * (1.0 / 9007199254740992.0);
    }
    // Gives 0 to n - 1 for positive n: with n = 12, a draw of 0.99 makes 11.88 and so 11. The min
    // catches a product that rounds up to n.
    int below(int n) { return std::min(n - 1, int((*this)() * n)); }

private:
    std::mt19937 m_random;
};

/// capacityShare·C·X units by the weights, each product at least 1, product withoutCapacity 0.
std::vector<int> shareCapacity(const InstanceShape &shape, std::vector<double> weights,
                               int withoutCapacity) {
    // Zeroed before summing, so the other products divide all the units among themselves. weights
    // is a by-value copy, so the caller's vector keeps its entry.
    weights[std::size_t(withoutCapacity)] = 0.0;
    double weightSum = 0.0;
    for (double w : weights)
        weightSum += w;
    const double units = shape.capacityShare * double(shape.customers) * double(shape.nAds);
    std::vector<int> quantities(weights.size());
    // With 100 units, weights 1, 5, 3 and withoutCapacity 1, the quantities are 25, 0 and 75.
    // Truncation can leave the total below units, and the minimum of 1 can lift it above. A lone
    // product is the one without capacity, so the zero weightSum is never divided by.
    for (std::size_t p = 0; p < weights.size(); ++p)
        quantities[p]
            = int(p) == withoutCapacity ? 0 : std::max(1, int(units * weights[p] / weightSum));
    return quantities;
}

// The order of the draws is part of the result: products first, then affinities, then customers.
// Adding, removing or moving a draw changes everything generated after it for the same seed.
void generateSegments(GeneratedInstance &instance, std::uint32_t seed) {
    Uniform unit(seed);
    const int C = instance.shape.customers;
    const int P = instance.shape.products;

    std::vector<double> attractiveness(static_cast<std::size_t>(P));
    std::vector<double> weights(static_cast<std::size_t>(P));
    instance.margins.resize(std::size_t(P));
    for (int p = 0; p < P; ++p) {
        attractiveness[std::size_t(p)] = 0.2 + 0.8 * unit();
        // Equals 100 to the power of the draw: 0 gives 1, 0.5 gives 10.
        instance.margins[std::size_t(p)] = std::exp(unit() * std::log(100.0));
        weights[std::size_t(p)] = 0.3 + unit();
    }
    // Segments like some products far more than others.
    std::vector<double> affinity(std::size_t(kSegments) * std::size_t(P));
    for (double &a : affinity) {
        // One draw, squared, pulls values towards 0: 0.5 becomes 0.25. Calling unit() twice would
        // instead multiply two independent draws.
        const double u = unit();
        a = u * u;
    }
    instance.maxQuantities = shareCapacity(instance.shape, weights, P / 3);

    instance.probabilities.resize(std::size_t(C) * std::size_t(P));
    for (int c = 0; c < C; ++c) {
        const int segment = unit.below(kSegments);
        const double activity = 0.3 + 0.7 * unit();
        for (int p = 0; p < P; ++p) {
            const double noise = 0.5 + unit();
            // The factors can reach almost 0.8 * 1.5 = 1.2, hence the cap at 1 when the value is
            // stored.
            double probability = 0.8 * attractiveness[std::size_t(p)]
                                 * affinity[std::size_t(segment) * P + p] * activity * noise;
            if (unit() < kZeroShare)
                probability = 0.0;
            instance.probabilities[std::size_t(c) * P + p] = float(std::min(1.0, probability));
        }
    }
}

void generateMixedSegments(GeneratedInstance &instance, std::uint32_t seed) {
    constexpr int kMixedSegments = 8;
    constexpr double kDormantShare = 0.02;
    bench::Random random(seed);
    const int C = instance.shape.customers;
    const int P = instance.shape.products;

    std::vector<double> base(static_cast<std::size_t>(P));
    std::vector<double> weights(static_cast<std::size_t>(P));
    instance.margins.resize(std::size_t(P));
    for (int p = 0; p < P; ++p) {
        base[std::size_t(p)] = 0.02 + 0.1 * random.uniform();
        // A gaussian draw of 0 gives a margin of 20; the clamp keeps extreme draws within 1 to
        // 500.
        instance.margins[std::size_t(p)]
            = std::min(500.0, std::max(1.0, std::exp(std::log(20.0) + 0.8 * random.gaussian())));
        weights[std::size_t(p)] = std::exp(0.5 * random.gaussian());
    }
    std::vector<double> affinity(std::size_t(kMixedSegments) * std::size_t(P));
    for (double &a : affinity)
        a = std::exp(0.9 * random.gaussian());
    instance.maxQuantities = shareCapacity(instance.shape, weights, P / 4);

    // The zero fill matters: dormant customers and zeroed pairs are never written below.
    instance.probabilities.assign(std::size_t(C) * std::size_t(P), 0.0f);
    for (int c = 0; c < C; ++c) {
        // Skips before any further draw, so the next customer's numbers follow directly.
        if (random.uniform() < kDormantShare)
            continue;
        // Both pointers address a row of P affinities. The two picks are independent and may
        // coincide, in which case mix has no effect.
        const double *first
            = affinity.data() + std::size_t(random.next() % kMixedSegments) * std::size_t(P);
        const double *second
            = affinity.data() + std::size_t(random.next() % kMixedSegments) * std::size_t(P);
        const double mix = random.uniform();
        const double activity = std::exp(0.5 * random.gaussian());
        float *row = instance.probabilities.data() + std::size_t(c) * std::size_t(P);
        for (int p = 0; p < P; ++p) {
            const double noise = std::exp(0.4 * random.gaussian());
            const double probability = base[std::size_t(p)]
                                       * (mix * first[p] + (1.0 - mix) * second[p]) * activity
                                       * noise;
            if (random.uniform() >= kZeroShare)
                row[p] = float(std::min(1.0, probability));
        }
    }
}

} // namespace

GeneratedInstance generateInstance(const InstanceShape &shape, std::uint32_t seed) {
    GeneratedInstance instance;
    instance.shape = shape;
    if (shape.family == InstanceFamily::MixedSegments)
        generateMixedSegments(instance, seed);
    else
        generateSegments(instance, seed);
    return instance;
}

// Compacts the products to those with capacity and builds the revenue matrix in that new
// numbering. Quantities 5, 0, 7 give productIndex 0, 2, so loaded product 1 is generated product
// 2.
LoadedInstance::LoadedInstance(const GeneratedInstance &instance) {
    const int C = instance.shape.customers;
    const int P = instance.shape.products;
    for (int p = 0; p < P; ++p) {
        if (instance.maxQuantities[std::size_t(p)] <= 0)
            continue;
        productIndex.push_back(p);
        maxQuantities.push_back(instance.maxQuantities[std::size_t(p)]);
    }
    const int loaded = int(productIndex.size());
    // The additional last row stays at 0, as the loop below fills only rows 0 to C - 1.
    revenue.assign(std::size_t(C + 1) * std::size_t(loaded), 0.0f);
    for (int c = 0; c < C; ++c)
        for (int i = 0; i < loaded; ++i) {
            const int p = productIndex[std::size_t(i)];
            revenue[std::size_t(c) * loaded + i] = assignment::storedRevenue(
                instance.probabilities[std::size_t(c) * P + p], instance.margins[std::size_t(p)]);
        }
    problem.nProducts = loaded;
    problem.nCustomers = C;
    // problem borrows the storage of this object's vectors, so they must not be resized from here
    // on.
    problem.revenue = revenue.data();
    problem.maxQuantities = maxQuantities.data();
}

// Recomputes everything from the lists and gathers violations without stopping at the first.
// Revenue is summed even for an infeasible assignment, so callers must read feasible separately.
Checked checkAssignment(const LoadedInstance &loaded, int nAds, const Assignment &assignment) {
    const int P = loaded.problem.nProducts;
    Checked result;
    result.feasible = int(assignment.size()) == loaded.problem.nCustomers;
    std::vector<int> holders(static_cast<std::size_t>(P), 0);
    for (std::size_t c = 0; c < assignment.size(); ++c) {
        const std::vector<int> &list = assignment[c];
        if (!list.empty() && int(list.size()) != nAds)
            result.feasible = false;
        // Sorting a copy puts repeated products side by side for adjacent_find and leaves the
        // caller's list in its order.
        std::vector<int> sorted = list;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            result.feasible = false;
        for (int p : list) {
            // A bad index must be skipped as well as flagged, since it would index outside holders
            // and the revenue matrix.
            if (p < 0 || p >= P) {
                result.feasible = false;
                continue;
            }
            ++holders[std::size_t(p)];
            result.expectedRevenue += loaded.er(int(c), p);
        }
    }
    // Capacity can be judged only now, once every customer's products are counted.
    for (int p = 0; p < P; ++p)
        if (holders[std::size_t(p)] > loaded.maxQuantities[std::size_t(p)])
            result.feasible = false;
    return result;
}

} // namespace bench
