// SPDX-License-Identifier: LicenseRef-Koralith
// The exact search over blocks of W candidate points, for the files that build it for one
// instruction set each: the tree's walk, the brute force's chunks and the distances of a whole
// block at once, bit for bit those of the distance functions.
#pragma once

#include "neighbours/core/block_lanes.h"
#include "neighbours/core/exact_blocks.h"
#include "neighbours/core/nearest_slots.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace neighbours {
// Internal to each file that includes it: the files build it for different instruction sets, and
// the linker must never take the AVX2 build of a function for the portable one.
namespace {

// One bit a lane, set where the mask is.
template <class Mask, int Lanes> unsigned laneBits(Mask mask) {
    unsigned bits = 0;
    for (int l = 0; l < Lanes; ++l)
        bits |= (mask[l] != 0 ? 1u : 0u) << l;
    return bits;
}
#if defined(__AVX__)
template <> [[maybe_unused]] unsigned laneBits<Ints<8>, 8>(Ints<8> mask) {
    return unsigned(_mm256_movemask_ps(reinterpret_cast<__m256>(mask)));
}
template <> [[maybe_unused]] unsigned laneBits<Longs4, 4>(Longs4 mask) {
    return unsigned(_mm256_movemask_pd(reinterpret_cast<__m256d>(mask)));
}
#endif
#if defined(__SSE__)
template <> [[maybe_unused]] unsigned laneBits<Ints4, 4>(Ints4 mask) {
    return unsigned(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
}
#endif

// A box lower bound may round above the least distance a point of the box has by at most this
// share of it (the distance functions round each of n terms and n - 1 sums in single precision):
// bounds are taken times (1 - that) before they prune.
inline double roundingShare(int n) { return double(n + 3) * std::ldexp(1.0, -24); }

// One query's state: its row, its point, the slots and the bounds that prune.
struct Query {
    Query(int row, const float *rowValues, const float *pointValues, int k, double *distances,
          int *found)
        : r(row), values(rowValues), point(pointValues), slots(k, distances, found) {}
    int r;
    const float *values;
    const float *point;
    NearestSlots slots;
    // What a scan offers to the slots: at most the k-th held, as a float too for "L2" (inf while
    // fewer than k are held).
    double scanBound = NearestSlots::kEmpty;
    float boundFloat = std::numeric_limits<float>::infinity();
    double farChord = std::numeric_limits<double>::infinity(); // Earth: squared chord beyond it
    float farChordFloat = std::numeric_limits<float>::infinity();
    double cosine = 0; // Earth: the latitude cosine of the query row
};

// What every distance shares: the candidate rules, and the offer that keeps the bounds current.
struct Rules {
    const ExactJob &job;
    long long evaluations = 0;

    bool admits(const Query &q, int x, double d) const {
        return x >= 0 && x != q.r && !(job.higherIndexOnly && x <= q.r) && d > job.minimumDistance;
    }
    // Lowers what the scans offer to bound.
    static void lowerScanBound(Query &q, double bound) {
        if (!(bound < q.scanBound))
            return;
        q.scanBound = bound;
        q.boundFloat
            = bound < NearestSlots::kEmpty ? float(bound) : std::numeric_limits<float>::infinity();
    }
    // Offers row x at distance d (the function's value) when the rules let it in.
    void offer(Query &q, int x, double d) const {
        if (!admits(q, x, d))
            return;
        const double before = q.slots.bound();
        q.slots.offer(d, x);
        const double after = q.slots.bound();
        if (after == before)
            return;
        lowerScanBound(q, after);
        if (job.kind == DistanceKind::EarthKm && after < NearestSlots::kEmpty) {
            q.farChord = job.squaredChordBeyond(q.values, job.largestLongitude, after);
            // Rounded up, so that no float chord below the bound is passed over.
            q.farChordFloat
                = std::nextafter(float(q.farChord), std::numeric_limits<float>::infinity());
        }
    }
};

// A box's bound is the distance formula over the gaps of each coordinate, in double precision:
// the gaps of a point to a box, or of two boxes, and no point of the box (or pair of points of the
// two) lies nearer than that. The kernels' bound(dims, gapOf) sums them as their distances do.
inline double pointGap(const float *p, const float *lo, const float *hi, int j) {
    return std::max({double(lo[j]) - p[j], double(p[j]) - hi[j], 0.0});
}
inline double boxGap(const float *lo, const float *hi, const float *otherLo, const float *otherHi,
                     int j) {
    return std::max({double(otherLo[j]) - hi[j], double(lo[j]) - otherHi[j], 0.0});
}

template <class Gap> double squaredGapSum(int dims, Gap gapOf) {
    double sum = 0;
    for (int j = 0; j < dims; ++j) {
        const double gap = gapOf(j);
        sum += gap * gap;
    }
    return sum;
}

// "L2" (N variables, 0: any): float distances, a block at once.
template <int W, int N> struct L2Kernel {
    const ExactJob &job;
    Rules rules{job};
    double share = 1 - roundingShare(job.variableCount);

    void scan(Query &q, int b) {
        const float *block = job.blocks.values + std::size_t(b) * job.blocks.dims * W;
        const Floats<W> d = l2Lanes<W, N>(job.variableCount, q.point, block);
        rules.evaluations += W;
        unsigned bits = laneBits<Ints<W>, W>(d <= q.boundFloat);
        while (bits) {
            const int l = __builtin_ctz(bits);
            bits &= bits - 1;
            rules.offer(q, job.blocks.rows[b * W + l], double(d[l]));
        }
    }
    template <class Gap> double bound(int dims, Gap gapOf) const {
        return squaredGapSum(dims, gapOf);
    }
    static double threshold(const Query &q) { return q.slots.bound(); }
    bool beyond(double lowerBound, double threshold) const {
        return lowerBound * share > threshold;
    }
};

// "L1" and the mixtures: per lane the loop of distance_types.h, from the last variable to the
// first, each difference in single precision, its absolute value summed (and for a mixture its
// largest kept) in double precision, four points to a vector of doubles.
template <int W, bool Mixture> struct AbsoluteKernel {
    static constexpr int kQuarters = W / 4;
    const ExactJob &job;
    Rules rules{job};
    double share = 1 - roundingShare(job.variableCount);

    void scan(Query &q, int b) {
        const int n = job.variableCount;
        const float *block = job.blocks.values + std::size_t(b) * job.blocks.dims * W;
        Doubles4 sum[kQuarters] = {};
        Doubles4 largest[kQuarters] = {};
        for (int j = n - 1; j >= 0; --j) {
            for (int h = 0; h < kQuarters; ++h) {
                const Floats4 d = q.point[j] - load<Floats4>(block + W * j + 4 * h);
                const Doubles4 e = __builtin_convertvector(absolute(d), Doubles4);
                sum[h] += e;
                if (Mixture)
                    largest[h] = choose(e > largest[h], e, largest[h]);
            }
        }
        rules.evaluations += W;
        for (int h = 0; h < kQuarters; ++h) {
            const Doubles4 d = value(sum[h], largest[h]);
            unsigned bits = laneBits<Longs4, 4>(d <= q.scanBound);
            while (bits) {
                const int l = __builtin_ctz(bits);
                bits &= bits - 1;
                rules.offer(q, job.blocks.rows[b * W + 4 * h + l], d[l]);
            }
        }
    }
    Doubles4 value(Doubles4 sum, Doubles4 largest) const {
        if (!Mixture)
            return sum;
        const int n = job.variableCount;
        return n <= 0 ? Doubles4{}
                      : (sum * job.weightMean) / double(n) + largest * job.weightLargest;
    }
    template <class Gap> double bound(int dims, Gap gapOf) const {
        double sum = 0;
        double largest = 0;
        for (int j = 0; j < dims; ++j) {
            const double gap = gapOf(j);
            sum += gap;
            largest = std::max(largest, gap);
        }
        if (!Mixture)
            return sum;
        return dims <= 0 ? 0.0
                         : (sum * job.weightMean) / double(dims) + largest * job.weightLargest;
    }
    static double threshold(const Query &q) { return q.slots.bound(); }
    bool beyond(double lowerBound, double threshold) const {
        return lowerBound * share > threshold;
    }
};

// The Earth distance: the points are unit vectors, whose float chord (the lanes of "L2" over three
// coordinates, as l2SquaredLanes forms it) passes over every row it shows farther than the k-th
// (EarthChord), and the distance of the rest through the function.
template <int W> struct EarthKernel {
    const ExactJob &job;
    Rules rules{job};
    double share = 1 - roundingShare(3);

    void scan(Query &q, int b) {
        const float *block = job.blocks.values + std::size_t(b) * job.blocks.dims * W;
        const Floats<W> chord = l2Lanes<W, 3>(3, q.point, block);
        unsigned bits = laneBits<Ints<W>, W>(chord < q.farChordFloat);
        while (bits) {
            const int l = __builtin_ctz(bits);
            bits &= bits - 1;
            const int x = job.blocks.rows[b * W + l];
            if (x < 0 || x == q.r)
                continue;
            ++rules.evaluations;
            rules.offer(
                q, x, job.earthKm(job.rows[x], q.values, job.blocks.cosines[b * W + l], q.cosine));
        }
    }
    template <class Gap> double bound(int dims, Gap gapOf) const {
        return squaredGapSum(dims, gapOf);
    }
    static double threshold(const Query &q) { return q.farChord; }
    bool beyond(double lowerBound, double threshold) const {
        return lowerBound * share >= threshold;
    }
};

// Depth first from the root, the nearer child first, for the queries of one leaf at once (or one
// query): a node is passed over once its box's bound to the leaf's box (or to the query's point)
// shows every point of it farther than the k-th of every query; a leaf it reaches is scanned for
// each query its box may hold a nearer row for. The queries' own leaf goes first: their
// neighbours are mostly there, and the bounds it gives prune most of the walk. own is -1 for a
// query that is no candidate.
template <class Kernel>
void walkTree(const ExactJob &job, Kernel &kernel, Query *queries, int count, int own) {
    struct Pending {
        int node;
        double bound;
    };
    const int dims = job.blocks.dims;
    auto boxOf = [&](int node) { return job.boxes + std::size_t(node) * 2 * dims; };
    auto scanLeaf = [&](int node) {
        const TreeNode &leaf = job.nodes[node];
        const float *box = boxOf(node);
        for (int i = 0; i < count; ++i) {
            Query &q = queries[i];
            const double bound
                = kernel.bound(dims, [&](int j) { return pointGap(q.point, box, box + dims, j); });
            if (node != own && kernel.beyond(bound, Kernel::threshold(q)))
                continue;
            for (int b = leaf.firstBlock; b < leaf.endBlock; ++b)
                kernel.scan(q, b);
        }
    };
    auto widestThreshold = [&]() {
        double widest = Kernel::threshold(queries[0]);
        for (int i = 1; i < count; ++i)
            widest = std::max(widest, Kernel::threshold(queries[i]));
        return widest;
    };
    // The bound of a node to what is searched for: the own leaf's box, or the single query.
    const float *ownBox = own >= 0 && count > 1 ? boxOf(own) : nullptr;
    auto boundOf = [&](int node) {
        const float *box = boxOf(node);
        if (ownBox)
            return kernel.bound(
                dims, [&](int j) { return boxGap(ownBox, ownBox + dims, box, box + dims, j); });
        return kernel.bound(dims,
                            [&](int j) { return pointGap(queries[0].point, box, box + dims, j); });
    };

    if (own >= 0)
        scanLeaf(own);
    double threshold = widestThreshold();
    Pending stack[128]; // the depth of a tree of at most 2^31 points, with room
    int top = 0;
    stack[top++] = {0, 0.0};
    while (top > 0) {
        const Pending at = stack[--top];
        if (at.node == own || kernel.beyond(at.bound, threshold))
            continue;
        const TreeNode &node = job.nodes[at.node];
        if (node.left < 0) {
            scanLeaf(at.node);
            threshold = widestThreshold();
            continue;
        }
        const double left = boundOf(node.left);
        const double right = boundOf(node.right);
        // The farther child waits below the nearer one.
        const bool leftFirst = left <= right;
        const Pending near{leftFirst ? node.left : node.right, leftFirst ? left : right};
        const Pending far{leftFirst ? node.right : node.left, leftFirst ? right : left};
        if (!kernel.beyond(far.bound, threshold))
            stack[top++] = far;
        if (!kernel.beyond(near.bound, threshold))
            stack[top++] = near;
    }
}

// Every block for every query, in chunks of blocks that stay in cache while all the queries pass.
template <int W, class Kernel>
void scanAll(const ExactJob &job, Kernel &kernel, Query *queries, int count) {
    const std::size_t blockBytes = std::size_t(std::max(job.blocks.dims, 1)) * W * sizeof(float);
    const int chunk = std::max(1, int((std::size_t(96) << 10) / blockBytes));
    for (int begin = 0; begin < job.blocks.blockCount; begin += chunk) {
        const int end = std::min(job.blocks.blockCount, begin + chunk);
        for (int i = 0; i < count; ++i)
            for (int b = begin; b < end; ++b)
                kernel.scan(queries[i], b);
    }
}

// The most variables at which the queries of a leaf walk the tree together.
constexpr int kWalkTogetherDims = 4;

template <int W, class Kernel> void searchWith(const ExactJob &job, ExactQueries &out) {
    Kernel kernel{job};
    constexpr int kMost = 64; // the driver's blocks are no larger
    alignas(Query) unsigned char memory[kMost * sizeof(Query)];
    Query *queries = reinterpret_cast<Query *>(memory);
    const int count = std::min(out.count, kMost);
    for (int i = 0; i < count; ++i) {
        const int r = out.rows[i];
        Query *q = new (queries + i)
            Query(r, job.rows[r], job.points[r], job.k, out.distances + std::size_t(i) * job.k,
                  out.found + std::size_t(i) * job.k);
        if (job.kind == DistanceKind::EarthKm)
            std::memcpy(&q->cosine, job.points[r] + kUnitVectorCosine, sizeof q->cosine);
    }
    if (job.nodes) {
        // With few variables consecutive queries of one leaf walk together; with more, a leaf's
        // box is wide in most of them, its bound prunes little, and each query walks alone
        // (from its own leaf): at 200,000 uniform rows of 8 that takes half the time, at 2 or 3
        // the walk together saves a fifth.
        const bool together = job.blocks.dims <= kWalkTogetherDims;
        auto leafOf = [&](int i) {
            const int block = job.blockOfRow[queries[i].r];
            return block >= 0 ? job.leafOfBlock[block] : -1;
        };
        for (int first = 0; first < count;) {
            const int leaf = leafOf(first);
            int end = first + 1;
            while (together && leaf >= 0 && end < count && leafOf(end) == leaf)
                ++end;
            walkTree(job, kernel, queries + first, end - first, leaf);
            first = end;
        }
    } else {
        scanAll<W>(job, kernel, queries, count);
    }
    for (int i = 0; i < count; ++i)
        out.counts[i] = queries[i].slots.count();
    out.distanceEvaluations += kernel.rules.evaluations;
}

template <int W> void searchBlocks(const ExactJob &job, ExactQueries &out) {
    switch (job.kind) {
    case DistanceKind::L2Squared:
        switch (job.variableCount) {
        case 2:
            return searchWith<W, L2Kernel<W, 2>>(job, out);
        case 3:
            return searchWith<W, L2Kernel<W, 3>>(job, out);
        case 4:
            return searchWith<W, L2Kernel<W, 4>>(job, out);
        case 8:
            return searchWith<W, L2Kernel<W, 8>>(job, out);
        case 16:
            return searchWith<W, L2Kernel<W, 16>>(job, out);
        default:
            return searchWith<W, L2Kernel<W, 0>>(job, out);
        }
    case DistanceKind::Mixture:
        return searchWith<W, AbsoluteKernel<W, true>>(job, out);
    case DistanceKind::EarthKm:
        return searchWith<W, EarthKernel<W>>(job, out);
    case DistanceKind::L1:
        break;
    }
    searchWith<W, AbsoluteKernel<W, false>>(job, out);
}

} // namespace
} // namespace neighbours
