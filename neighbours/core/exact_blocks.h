// SPDX-License-Identifier: LicenseRef-Koralith
// The exact search's work on blocks of candidate points, as plain data, and its builds for each
// instruction set (exact_lanes.h holds the code).
#pragma once

#include "neighbours/core/distance_kind.h"

namespace neighbours {

/// With the Earth distance a row's point is its unit vector (x, y, z) in single precision, each
/// coordinate the double value rounded once, then a zero, then the latitude cosine as a double
/// from float kUnitVectorCosine on: kUnitVectorFloats floats.
constexpr int kUnitVectorCosine = 4;
constexpr int kUnitVectorFloats = 6;

/// Candidate points in blocks of `width` (4 or 8, the build's vector width): block b holds
/// coordinate j of its points at values[(b × dims + j) × width + lane], and lane l is the row
/// rows[b × width + l]; lanes past the last point hold NaN, which no comparison takes, and row -1.
struct PointBlocks {
    int width = 4;
    int dims = 0;
    int blockCount = 0;
    const float *values = nullptr;
    const int *rows = nullptr;
    /// With the Earth distance, each lane's latitude cosine (latitudeCosine()), else null.
    const double *cosines = nullptr;
};

/// A node of the tree over the blocks: its blocks [firstBlock, endBlock), and its children, or
/// -1 for a leaf. Its box is boxes[2 × dims × node ...]: the lowest coordinates, then the highest.
struct TreeNode {
    int firstBlock;
    int endBlock;
    int left;
    int right;
};

/// One exact search over blocks, for queries in blocks of rows (ExactBlockSearch).
struct ExactJob {
    DistanceKind kind = DistanceKind::L2Squared;
    double weightMean = 0; ///< a mixture's weights
    double weightLargest = 0;
    int variableCount = 0; ///< of the rows
    const float *const *rows = nullptr;
    int k = 1;
    double minimumDistance = -1;
    bool higherIndexOnly = false;
    /// The point of every row, as the blocks hold them: the row itself, or with the Earth distance
    /// its unit vector (kUnitVectorFloats).
    const float *const *points = nullptr;
    PointBlocks blocks;
    /// The tree over the blocks, root first; null: every block is a candidate of every query (the
    /// brute force), searched in chunks that stay in cache.
    const TreeNode *nodes = nullptr;
    const float *boxes = nullptr;
    /// With the tree: the block of every row that is a candidate (-1 for the others), and the
    /// leaf that holds each block.
    const int *blockOfRow = nullptr;
    const int *leafOfBlock = nullptr;
    /// The Earth distance of rows a (a candidate) and b from their latitude cosines
    /// (distanceEarthKmFromCosines), and the squared chord between stored unit vectors from which
    /// a row is farther than km from the query row (EarthChord::squaredChordBeyond): called, not
    /// inlined, as this file's builds for each instruction set must not take inline functions of
    /// other files.
    double (*earthKm)(const float *a, const float *b, double cosineA, double cosineB) = nullptr;
    double (*squaredChordBeyond)(const float *queryRow, double largestLongitude, double km)
        = nullptr;
    double largestLongitude = 0;
};

/// What one thread searches at once: count queries, query q's results into distances[q × k ...],
/// found[q × k ...] (nearest first, as NearestSlots keeps them) and counts[q]. Work counts of the
/// search are added to distanceEvaluations.
struct ExactQueries {
    const int *rows;
    int count;
    double *distances;
    int *found;
    int *counts;
    long long distanceEvaluations;
};

/// The search of queries with the widest vectors the processor has (AVX2's 8 floats, else 4).
void searchExactBlocks(const ExactJob &job, ExactQueries &queries);
/// The vector width searchExactBlocks wants its blocks in.
int exactBlockWidth();

namespace exact_builds {
void searchPortable(const ExactJob &job, ExactQueries &queries);
void searchAvx2(const ExactJob &job, ExactQueries &queries);
} // namespace exact_builds

} // namespace neighbours
