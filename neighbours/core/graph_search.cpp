// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/graph_search.h"

#include "neighbours/core/distance_types.h"
#include "neighbours/core/graph_build.h"
#include "neighbours/core/graph_walk.h"
#include "neighbours/core/kernel_array.h"
#include "neighbours/core/knn_graph.h"
#include "neighbours/core/list_progress.h"
#include "neighbours/core/reverse_links.h"
#include "neighbours/core/search_calibration.h"
#include "neighbours/core/seeded_draw.h"
#include "neighbours/core/split_trees.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

namespace neighbours {

namespace {

constexpr double kEmpty = 1e300; // the lists' marker of a slot without a neighbour
constexpr int kDefaultTrees = 8;
// The sampled rows' recall the pool is raised to: above 0.99 by some three standard errors of a
// sample of 500 rows of 10 neighbours, so that all rows reach 0.99.
constexpr double kRecallTarget = 0.995;
constexpr int kCalibrationRows = 500;
constexpr int kLargestPool = 8192;
// A graph grows (doubles its degree) while its search needs a pool above this many times the
// degree, up to this many times the first degree.
constexpr int kGrowthLimit = 4;
// Neighbours joined a round at most, as the pairs grow with its square.
constexpr int kLargestSample = 48;

// The tuning with every default filled in, for k neighbours among `candidates` rows.
GraphSearchTuning resolved(GraphSearchTuning tuning, int k, int candidates) {
    if (tuning.degree <= 0)
        tuning.degree = k + 10;
    // A list can hold every other candidate, no more.
    tuning.degree = std::max(1, std::min(tuning.degree, candidates - 1));
    if (tuning.calibrationRows <= 0)
        tuning.calibrationRows = kCalibrationRows;
    if (tuning.recallTarget <= 0)
        tuning.recallTarget = kRecallTarget;
    if (tuning.treeCount <= 0)
        tuning.treeCount = kDefaultTrees;
    if (tuning.leafSize <= 0)
        tuning.leafSize = tuning.degree + 8;
    if (tuning.sampleSize <= 0)
        tuning.sampleSize = tuning.degree;
    return tuning;
}

// The candidate rows (the `to` rows, or all) as the graph's points, in row order: point p is row
// rowOf[p], so that ordering points orders rows.
struct Candidates {
    KernelArray<int> rowOf;
    KernelArray<int> pointOf; // -1 for a row that is no candidate
    KernelArray<const float *> rows;
    int count = 0;
};

Candidates candidatesOf(const float *const *rows, int rowCount, const RowFlags *to) {
    Candidates c;
    c.pointOf = KernelArray<int>(std::size_t(rowCount));
    for (int r = 0; r < rowCount; ++r)
        c.pointOf[std::size_t(r)] = !to || to->selected(r) ? c.count++ : -1;
    c.rowOf = KernelArray<int>(std::size_t(std::max(c.count, 1)));
    c.rows = KernelArray<const float *>(std::size_t(std::max(c.count, 1)));
    for (int r = 0; r < rowCount; ++r) {
        const int p = c.pointOf[std::size_t(r)];
        if (p >= 0) {
            c.rowOf[std::size_t(p)] = r;
            c.rows[std::size_t(p)] = rows[r];
        }
    }
    return c;
}

// About `count` of the rows that get neighbours, drawn from the seed (all of them when they are
// fewer), with their points.
KernelArray<SampledRow> sampledRows(const float *const *rows, int n, const RowFlags *from,
                                    const Candidates &candidates, int count, std::uint64_t seed,
                                    int &sampled) {
    int searched = 0;
    for (int r = 0; r < n; ++r)
        searched += !from || from->selected(r);
    const double share = searched > count ? double(count) / searched : 1.0;
    const auto threshold = std::uint64_t(share * 18446744073709549568.0); // below 2^64
    KernelArray<SampledRow> sample(std::size_t(std::max(searched, 1)));
    sampled = 0;
    for (int r = 0; r < n; ++r) {
        if (from && !from->selected(r))
            continue;
        if (share < 1 && detail::seededDraw(seed, std::uint64_t(r), 3) >= threshold)
            continue;
        sample[std::size_t(sampled++)] = SampledRow{rows[r], candidates.pointOf[std::size_t(r)]};
    }
    return sample;
}

// Builds graph by neighbour descent (from the trees, or on from its lists), adding to outcome's
// rounds and distances; false when run asked for a stop.
bool extendGraph(const Candidates &candidates, int nVariables, const Distance &distance,
                 const SplitTrees *trees, const GraphBuildSettings &build, RunControl &run,
                 KnnGraph &graph, GraphSearchOutcome &outcome) {
    const GraphBuildOutcome built
        = buildKnnGraph(candidates.rows.data(), nVariables, distance, trees, build, run, graph);
    outcome.rounds += built.rounds;
    outcome.buildEvaluations += built.distanceEvaluations;
    return !built.stopped;
}

} // namespace

double graphSearchBytes(long long rowCount, int k, int threadCount) {
    const double n = double(std::max(rowCount, 1LL));
    const double threads = std::max(threadCount, 1);
    const GraphSearchTuning first
        = resolved({}, std::max(k, 0), int(std::min(rowCount, 1LL << 30)));
    const auto graph = [&](double degree) { return 13 * n * (degree + 1) + 9 * n; };
    const auto reverse = [&](double degree) { return 4 * n * (degree + 2) + 8 * n; };
    // While the links are made: every link, the nearest kept, and three offset arrays.
    const auto makingReverse = [&](double degree) { return 8 * n * degree + 24 * n; };
    const auto build = [&](double degree) {
        return 16 * n * std::min<double>(degree, kLargestSample) + 8 * n + threads * 4 * n;
    };
    const double pool = std::min<double>(kLargestPool, n);
    const double search = threads * (4 * n + 13 * pool + 64 * 1024);
    // The lists, the candidates' numbers and pointers, the sampled rows, the trees.
    const double fixed = 12 * n * k + 17 * n + 16 * n + 24 * n
                         + first.treeCount * (8 * n + 80 * n / first.leafSize + 20);
    // Each degree the graph may grow to, with what is alive beside it at each step: the graph
    // copied into a larger one, its descent (or its links made) beside the old links, its search.
    const double largest
        = std::max<double>(first.degree, std::min(double(kGrowthLimit) * first.degree, n - 1));
    double peak = 0;
    double before = 0;
    double degree = first.degree;
    for (;;) {
        const double oldLinks = before > 0 ? reverse(before) : 0;
        const double copying = before > 0 ? graph(before) + graph(degree) + oldLinks : 0;
        const double descent
            = graph(degree) + oldLinks + std::max(build(degree), makingReverse(degree));
        const double searching = graph(degree) + reverse(degree) + search;
        peak = std::max({peak, copying, descent, searching});
        if (degree >= largest)
            break;
        before = degree;
        degree = std::min(2 * degree, largest);
    }
    return fixed + peak;
}

GraphSearchOutcome computeGraphNeighbourLists(const float *const *rows, int rowCount,
                                              int nVariables, const Distance &distance,
                                              const NeighbourListSettings &settings,
                                              RunControl &run, NeighbourLists &lists,
                                              const GraphSearchTuning &tuning) {
    // Every random choice of the build follows from these two draws.
    const std::uint64_t seed = (std::uint64_t(genrandInt32()) << 32) | genrandInt32();
    const int n = std::max(rowCount, 0);
    const int k = std::max(settings.k, 0);
    const int threads = std::max(settings.threadCount, 1);
    allocateNeighbourLists(n, k, lists);
    run.log(kLogInformation, "Starting Distance Computations");

    GraphSearchOutcome outcome;
    const Candidates candidates = candidatesOf(rows, n, settings.to);
    outcome.candidateRows = candidates.count;
    const GraphSearchTuning t = resolved(tuning, k, candidates.count);

    const SplitTrees trees(candidates.rows.data(), candidates.count, nVariables, t.treeCount,
                           t.leafSize, seed, threads);
    GraphBuildSettings build;
    build.sampleSize = t.sampleSize;
    build.minimumDistance = settings.minimumDistance;
    build.seed = seed;
    build.threadCount = threads;
    KnnGraph graph(candidates.count, t.degree);
    if (!extendGraph(candidates, nVariables, distance, &trees, build, run, graph, outcome))
        return outcome;

    const bool euclideanRoots = distance.writesSquareRoot();
    ListProgress progress(run, n);
    alignas(64) std::atomic<bool> stop{false};
    long long evaluations = 0;
    withDistanceType(distance, [&](auto type) {
        using Dist = decltype(type);
        ReverseLinks reverse(graph, graph.degree(), threads);
        int poolSize = t.poolSize;
        std::string measured;
        if (poolSize <= 0) {
            int sampled = 0;
            KernelArray<SampledRow> sample
                = sampledRows(rows, n, settings.from, candidates, t.calibrationRows, seed, sampled);
            findExactNeighbours(
                SearchGraph{candidates.rows.data(), nVariables, graph, reverse, trees}, type,
                sample.data(), sampled, k, settings.minimumDistance, threads);
            const int largestPool = std::max(k, std::min(kLargestPool, candidates.count));
            // A graph that needs a pool of many times its degree is better grown: more
            // neighbours a point cost far fewer distances than a longer search.
            const bool mayGrow = tuning.degree <= 0;
            const int largestDegree = std::min(kGrowthLimit * graph.degree(), candidates.count - 1);
            for (;;) {
                const SearchGraph searchGraph{candidates.rows.data(), nVariables, graph, reverse,
                                              trees};
                const bool grows = mayGrow && graph.degree() < largestDegree;
                const int first = std::max(k, graph.degree());
                const Calibration calibration = calibratePool(
                    searchGraph, type, sample.data(), sampled, k, settings.minimumDistance, first,
                    grows ? std::min(largestPool, kGrowthLimit * first) : largestPool,
                    t.recallTarget, threads);
                poolSize = calibration.poolSize;
                measured = " (recall " + logNumber(calibration.recall) + " on "
                           + std::to_string(sampled) + " sampled rows)";
                if (calibration.reached || !grows)
                    break;
                KnnGraph grown(candidates.count, std::min(2 * graph.degree(), largestDegree));
                growKnnGraph(graph, grown, threads);
                graph = std::move(grown);
                build.sampleSize = std::min(graph.degree(), kLargestSample);
                build.seed = seed + std::uint64_t(graph.degree());
                if (!extendGraph(candidates, nVariables, distance, nullptr, build, run, graph,
                                 outcome))
                    return;
                reverse = ReverseLinks(graph, graph.degree(), threads);
            }
        }
        outcome.poolSize = std::max(poolSize, k);
        outcome.degree = graph.degree();
        run.log(kLogInformation, "Neighbour graph of " + std::to_string(candidates.count)
                                     + " rows, " + std::to_string(graph.degree())
                                     + " neighbours each, in " + std::to_string(outcome.rounds)
                                     + " rounds; search pool " + std::to_string(outcome.poolSize)
                                     + measured);
        const SearchGraph searchGraph{candidates.rows.data(), nVariables, graph, reverse, trees};
#pragma omp parallel num_threads(threads) reduction(+ : evaluations)
        {
            GraphWalk<Dist> walk(searchGraph, type, outcome.poolSize, settings.minimumDistance);
#pragma omp for schedule(dynamic, 64)
            for (int r = 0; r < n; ++r) {
                if (stop.load(std::memory_order_relaxed))
                    continue;
                if (settings.from && !settings.from->selected(r))
                    continue;
                if (!run.running())
                    stop.store(true, std::memory_order_relaxed); // this row is still searched
                const SearchPool &pool = walk.search(rows[r], candidates.pointOf[std::size_t(r)]);
                const int found = std::min(k, pool.size());
                double *distances = lists.distances[r];
                int *neighbours = lists.neighbours[r];
                for (int i = 0; i < found; ++i) {
                    neighbours[i] = candidates.rowOf[std::size_t(pool.point(i))];
                    distances[i] = euclideanRoots ? std::sqrt(pool.distance(i)) : pool.distance(i);
                }
                for (int i = found; i < k; ++i)
                    distances[i] = kEmpty;
                lists.counts[r] = static_cast<unsigned char>(found);
                progress.rowDone();
            }
            evaluations += walk.evaluations();
        }
    });
    outcome.searchEvaluations = evaluations;
    lists.distanceEvaluations = outcome.buildEvaluations + evaluations;
    lists.searchedRows = progress.done();

    double potential = 0; // in row order: the same sum for every thread count
    for (int r = 0; r < n; ++r)
        if (lists.counts[r] != 0)
            potential += lists.distances[r][0];
    run.log(kLogInformation, "Potential=" + logNumber(potential));
    return outcome;
}

} // namespace neighbours
