// SPDX-License-Identifier: LicenseRef-Koralith
// The nearest-centre search over blocks of W centres, for the files that build it for one
// instruction set each.
#pragma once

#include "neighbours/core/block_lanes.h"
#include "reduction/core/nearest_centre_blocks.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace reduction {
// Internal to each file that includes it: the files build it for different instruction sets, and
// the linker must never take the AVX2 build of a function for the portable one.
namespace {

constexpr int kRowTile = 16;       // rows that share one pass over a chunk of blocks
constexpr int kChunkBytes = 16384; // blocks per chunk: half a first-level data cache

using neighbours::absolute;
using neighbours::choose;
using neighbours::Doubles4;
using neighbours::Floats;
using neighbours::Floats4;
using neighbours::Ints;
using neighbours::Ints4;
using neighbours::load;
using neighbours::Longs4;

template <int W> Ints<W> laneNumbers() {
    Ints<W> numbers{};
    for (int l = 0; l < W; ++l)
        numbers[l] = l;
    return numbers;
}

// Each lane's best centre so far. Blocks are met from the last to the first and a lane takes a
// distance only when it is strictly smaller, so each lane keeps the highest centre among its
// equal ones, and NaN or infinity never enters.
template <int W> struct FloatBest {
    Floats<W> value = Floats<W>{} + std::numeric_limits<float>::infinity();
    Ints<W> centre = Ints<W>{} - 1;

    void keep(Floats<W> d, int firstCentre) {
        const Ints<W> closer = d < value;
        value = choose(closer, d, value);
        centre = (closer & (laneNumbers<W>() + firstCentre)) | (~closer & centre);
    }
    void finish(int &nearest, double &distance) const {
        float bestValue = std::numeric_limits<float>::infinity();
        int bestCentre = -1;
        for (int l = 0; l < W; ++l) {
            if (value[l] < bestValue || (value[l] == bestValue && centre[l] > bestCentre)) {
                bestValue = value[l];
                bestCentre = centre[l];
            }
        }
        nearest = bestCentre;
        if (bestCentre >= 0)
            distance = bestValue;
    }
};

// The same for distances in double precision, four centres of a block to a vector.
template <int W> struct DoubleBest {
    static constexpr int kQuarters = W / 4;
    Doubles4 value[kQuarters];
    Longs4 centre[kQuarters];

    DoubleBest() {
        for (int q = 0; q < kQuarters; ++q) {
            value[q] = Doubles4{} + std::numeric_limits<double>::infinity();
            centre[q] = Longs4{} - 1;
        }
    }
    void keep(const Doubles4 *d, int firstCentre) {
        for (int q = 0; q < kQuarters; ++q) {
            const Longs4 closer = d[q] < value[q];
            value[q] = choose(closer, d[q], value[q]);
            const Longs4 numbers = Longs4{0, 1, 2, 3} + (firstCentre + 4 * q);
            centre[q] = (closer & numbers) | (~closer & centre[q]);
        }
    }
    void finish(int &nearest, double &distance) const {
        double bestValue = std::numeric_limits<double>::infinity();
        long long bestCentre = -1;
        for (int q = 0; q < kQuarters; ++q) {
            for (int l = 0; l < 4; ++l) {
                const double v = value[q][l];
                if (v < bestValue || (v == bestValue && centre[q][l] > bestCentre)) {
                    bestValue = v;
                    bestCentre = centre[q][l];
                }
            }
        }
        nearest = static_cast<int>(bestCentre);
        if (bestCentre >= 0)
            distance = bestValue;
    }
};

/// "L2" to W centres: the lanes of l2SquaredLanes (l2_lanes.h) with a vector of centres in place
/// of each single-precision lane (l2Lanes, block_lanes.h). N fixes the variable count when
/// compiling (0: the runtime count).
template <int W, int N> struct L2Lanes {
    int variableCount;
    using Best = FloatBest<W>;

    void keep(Best &best, const float *row, const float *block, int firstCentre) const {
        best.keep(neighbours::l2Lanes<W, N>(variableCount, row, block), firstCentre);
    }
};

/// "L1" and the mixtures to W centres: per lane the loop of distance_types.h, from the last
/// variable to the first, each difference in single precision, its absolute value summed (and, for
/// a mixture, its largest kept) in double precision.
template <int W> struct AbsoluteLanes {
    int variableCount;
    bool mixture;
    double weightMean;
    double weightLargest;
    using Best = DoubleBest<W>;
    static constexpr int kQuarters = W / 4;

    void keep(Best &best, const float *row, const float *block, int firstCentre) const {
        const int n = variableCount;
        Doubles4 sum[kQuarters] = {};
        Doubles4 largest[kQuarters] = {};
        for (int j = n - 1; j >= 0; --j) {
            for (int q = 0; q < kQuarters; ++q) {
                const Floats4 d = row[j] - load<Floats4>(block + W * j + 4 * q);
                const Doubles4 e = __builtin_convertvector(absolute(d), Doubles4);
                sum[q] += e;
                if (mixture)
                    largest[q] = choose(e > largest[q], e, largest[q]);
            }
        }
        if (mixture) {
            for (int q = 0; q < kQuarters; ++q) {
                sum[q] = n <= 0 ? Doubles4{}
                                : (sum[q] * weightMean) / double(n) + largest[q] * weightLargest;
            }
        }
        best.keep(sum, firstCentre);
    }
};

template <int W, class Lanes> void searchWith(const Lanes &lanes, const BlockSearch &job) {
    const int n = job.variableCount;
    const std::size_t blockFloats = std::size_t(std::max(n, 1)) * W;
    const int chunk = std::max(1, int(kChunkBytes / (blockFloats * sizeof(float))));
    typename Lanes::Best best[kRowTile];
    for (int first = 0; first < job.rowCount; first += kRowTile) {
        const int tile = std::min(kRowTile, job.rowCount - first);
        for (int i = 0; i < tile; ++i)
            best[i] = typename Lanes::Best();
        // Chunks from the last block to the first, and so each row's blocks.
        for (int end = job.blockCount; end > 0; end -= chunk) {
            const int begin = std::max(0, end - chunk);
            for (int i = 0; i < tile; ++i) {
                const float *row = job.rows[first + i];
                for (int b = end - 1; b >= begin; --b)
                    lanes.keep(best[i], row, job.blocks + b * blockFloats, b * W);
            }
        }
        for (int i = 0; i < tile; ++i)
            best[i].finish(job.nearest[first + i], job.distances[first + i]);
    }
}

template <int W> void searchBlocks(const BlockSearch &job) {
    const int n = job.variableCount;
    if (job.kind == neighbours::DistanceKind::L2Squared) {
        switch (n) {
        case 2:
            return searchWith<W>(L2Lanes<W, 2>{n}, job);
        case 3:
            return searchWith<W>(L2Lanes<W, 3>{n}, job);
        case 4:
            return searchWith<W>(L2Lanes<W, 4>{n}, job);
        case 8:
            return searchWith<W>(L2Lanes<W, 8>{n}, job);
        case 16:
            return searchWith<W>(L2Lanes<W, 16>{n}, job);
        default:
            return searchWith<W>(L2Lanes<W, 0>{n}, job);
        }
    }
    const bool mixture = job.kind == neighbours::DistanceKind::Mixture;
    searchWith<W>(AbsoluteLanes<W>{n, mixture, job.weightMean, job.weightLargest}, job);
}

} // namespace
} // namespace reduction
