// SPDX-License-Identifier: LicenseRef-Koralith
// The neighbour graph built by neighbour descent: a neighbour of a neighbour is likely a
// neighbour, so joining each point's neighbours with one another improves every list at once.
#pragma once

#include "neighbours/core/distance.h"
#include "neighbours/core/knn_graph.h"
#include "neighbours/core/split_trees.h"

#include <cstdint>

class RunControl;

namespace neighbours {

/// How the graph is built.
struct GraphBuildSettings {
    /// Neighbours of a point joined in a round: at most this many fresh ones and this many
    /// others, each list drawn from its neighbours and from the points that list it.
    int sampleSize = 16;
    /// Rounds at most; they end sooner once a round brings fewer than stopFraction × points ×
    /// degree new neighbours.
    int maxRounds = 12;
    double stopFraction = 0.001;
    /// Pairs at this distance or nearer are never neighbours (compared with the distance's own
    /// value, squared for "L2").
    double minimumDistance = -1;
    std::uint64_t seed = 0;
    int threadCount = 1;
};

/// What a build did (for the log and the benchmarks).
struct GraphBuildOutcome {
    int rounds = 0;
    long long distanceEvaluations = 0;
    bool stopped = false; ///< run asked for a stop; the graph is then as far as it got
};

/// Fills graph with each point's nearest points by rounds of neighbour descent. With trees, the
/// graph is empty and starts from the points of each point's leaf in every tree; without, it
/// goes on from the lists it holds (a graph grown from a smaller one). Every round first draws
/// the neighbours each point joins (from the seed, the round and the pair: no thread's order
/// counts), then weighs their pairs, every pair put into both lists at once. As a list keeps the
/// nearest of what it was offered, by (distance, point), whatever the order of the offers, the
/// graph is the same for every thread count. Polls run for every point joined. Memory beside the
/// graph: 16 × points × sampleSize bytes of candidates and 4 × points bytes a thread.
GraphBuildOutcome buildKnnGraph(const float *const *points, int nVariables,
                                const Distance &distance, const SplitTrees *trees,
                                const GraphBuildSettings &settings, RunControl &run,
                                KnnGraph &graph);

/// Copies every list of from into to (empty, with a larger degree), each point fresh: the start
/// of a graph that keeps more neighbours.
void growKnnGraph(const KnnGraph &from, KnnGraph &to, int threadCount);

} // namespace neighbours
