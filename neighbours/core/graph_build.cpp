// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/graph_build.h"

#include "neighbours/core/distance_types.h"
#include "neighbours/core/seeded_draw.h"
#include "neighbours/core/thread_share.h"
#include "neighbours/core/visit_marks.h"
#include "plugin/support/run_control.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

namespace neighbours {

namespace {

// The candidates one point joins in a round, at most sampleSize in each of two lists (fresh
// ones and others), kept as the lowest keys: the draw in the high half, the point in the low.
class Candidates {
public:
    Candidates(int pointCount, int sampleSize)
        : m_sampleSize(sampleSize), m_keys(2 * std::size_t(pointCount) * std::size_t(sampleSize)),
          m_counts(2 * std::size_t(pointCount)) {}

    void clear(int p) { m_counts[2 * std::size_t(p)] = m_counts[2 * std::size_t(p) + 1] = 0; }
    /// Offers q to p's fresh (or other) list with the draw.
    void offer(int p, bool fresh, int q, std::uint32_t draw) {
        const std::uint64_t key = (std::uint64_t(draw) << 32) | std::uint32_t(q);
        const std::size_t list = 2 * std::size_t(p) + (fresh ? 0 : 1);
        std::uint64_t *keys = m_keys.data() + list * std::size_t(m_sampleSize);
        int &count = m_counts[list];
        if (count == m_sampleSize && key >= keys[count - 1])
            return;
        int at = count < m_sampleSize ? count : count - 1;
        while (at > 0 && keys[at - 1] > key)
            --at;
        if (at > 0 && keys[at - 1] == key)
            return; // offered twice: as a neighbour and as a point that lists p
        const int last = count < m_sampleSize ? count : count - 1;
        for (int s = last; s > at; --s)
            keys[s] = keys[s - 1];
        keys[at] = key;
        if (count < m_sampleSize)
            ++count;
    }
    int count(int p, bool fresh) const { return m_counts[2 * std::size_t(p) + (fresh ? 0 : 1)]; }
    int point(int p, bool fresh, int i) const {
        const std::size_t list = 2 * std::size_t(p) + (fresh ? 0 : 1);
        return int(std::uint32_t(m_keys[list * std::size_t(m_sampleSize) + std::size_t(i)]));
    }
    bool holds(int p, bool fresh, int q) const {
        for (int i = 0; i < count(p, fresh); ++i)
            if (point(p, fresh, i) == q)
                return true;
        return false;
    }

private:
    int m_sampleSize;
    KernelArray<std::uint64_t> m_keys;
    KernelArray<int> m_counts;
};

template <class Dist> class Descent {
public:
    Descent(const float *const *points, int nVariables, Dist distance,
            const GraphBuildSettings &settings, KnnGraph &graph)
        : m_points(points), m_nVariables(nVariables), m_distance(distance), m_settings(settings),
          m_graph(graph), m_threads(std::max(settings.threadCount, 1)) {}

    long long evaluations() const { return m_evaluations; }

    // Each point's list from the points that share a leaf with it, filled up with drawn points
    // when the leaves hold too few.
    void startFromLeaves(const SplitTrees &trees) {
        const int n = m_graph.pointCount();
        const int degree = m_graph.degree();
        long long evaluations = 0;
#pragma omp parallel num_threads(m_threads) reduction(+ : evaluations)
        {
            VisitMarks met(n);
            auto weigh = [&](int p, int q) {
                if (!met.meet(q))
                    return;
                const double d = m_distance(m_nVariables, m_points[q], m_points[p]);
                ++evaluations;
                if (d > m_settings.minimumDistance)
                    m_graph.insert(p, q, d);
            };
#pragma omp for schedule(dynamic, 256)
            for (int p = 0; p < n; ++p) {
                met.startSearch();
                met.meet(p);
                for (int t = 0; t < trees.treeCount(); ++t) {
                    const SplitTrees::Leaf leaf = trees.leafOf(t, p);
                    for (const int *q = leaf.begin; q != leaf.end; ++q)
                        weigh(p, *q);
                }
                for (int draw = 0; draw < 2 * degree && !full(p); ++draw)
                    weigh(p, int(detail::seededDraw(m_settings.seed, std::uint64_t(p),
                                                    std::uint64_t(draw) + 2)
                                 % std::uint64_t(n)));
            }
        }
        m_evaluations += evaluations;
    }

    // One round: the candidates, then their pairs. Returns the new neighbours the round
    // brought, or -1 when run asked for a stop.
    long long round(int number, Candidates &candidates, RunControl &run) {
        const auto mark = static_cast<unsigned char>(number + 1);
        drawCandidates(number, candidates);
        if (!join(candidates, mark, run))
            return -1;
        return countMarked(mark);
    }

private:
    bool full(int p) const { return m_graph.points(p)[m_graph.degree() - 1] != KnnGraph::kNoPoint; }

    void drawCandidates(int number, Candidates &candidates) {
        const int n = m_graph.pointCount();
        const int degree = m_graph.degree();
        const std::uint64_t seed = detail::seededDraw(m_settings.seed, std::uint64_t(number), 1);
#pragma omp parallel num_threads(m_threads)
        {
            // Each thread draws for its own share of the points, reading every list: a point's
            // candidates are its neighbours and the points that list it.
            const ThreadShare<std::size_t> share
                = proportionalShare(std::size_t(n), omp_get_num_threads(), omp_get_thread_num());
            const int low = int(share.begin), high = int(share.end);
            for (int p = low; p < high; ++p)
                candidates.clear(p);
            for (int v = 0; v < n; ++v) {
                const int *listed = m_graph.points(v);
                const unsigned char *fresh = m_graph.freshFlags(v);
                const bool own = v >= low && v < high;
                for (int s = 0; s < degree && listed[s] != KnnGraph::kNoPoint; ++s) {
                    const int u = listed[s];
                    if (own)
                        candidates.offer(v, fresh[s] != 0, u, drawFor(seed, v, u));
                    if (u >= low && u < high)
                        candidates.offer(u, fresh[s] != 0, v, drawFor(seed, u, v));
                }
            }
#pragma omp barrier
            // A fresh neighbour drawn is joined now: it is fresh no more.
            for (int v = low; v < high; ++v) {
                const int *listed = m_graph.points(v);
                unsigned char *fresh = m_graph.freshFlags(v);
                for (int s = 0; s < degree && listed[s] != KnnGraph::kNoPoint; ++s)
                    if (fresh[s] && candidates.holds(v, true, listed[s]))
                        fresh[s] = 0;
            }
        }
    }

    static std::uint32_t drawFor(std::uint64_t seed, int p, int q) {
        return std::uint32_t(detail::seededDraw(seed, std::uint64_t(p), std::uint64_t(q)));
    }

    // Weighs the pairs of each point's candidates, fresh with fresh and fresh with the others,
    // and puts each pair in both lists as it goes. What a list ends with is the nearest of what
    // the round offered it, as the candidates are fixed for the round: the same for any order of
    // the points and any thread count. False when run asked for a stop.
    bool join(const Candidates &candidates, unsigned char mark, RunControl &run) {
        const int n = m_graph.pointCount();
        long long evaluations = 0;
        std::atomic<bool> stop{false};
#pragma omp parallel num_threads(m_threads) reduction(+ : evaluations)
        {
            auto weigh = [&](int a, int b) {
                const double d = m_distance(m_nVariables, m_points[a], m_points[b]);
                ++evaluations;
                if (d <= m_settings.minimumDistance)
                    return;
                m_graph.insertShared(a, b, d, mark);
                m_graph.insertShared(b, a, d, mark);
            };
#pragma omp for schedule(dynamic, 64)
            for (int v = 0; v < n; ++v) {
                if (stop.load(std::memory_order_relaxed))
                    continue;
                if (!run.running())
                    stop.store(true, std::memory_order_relaxed);
                const int fresh = candidates.count(v, true);
                const int others = candidates.count(v, false);
                for (int i = 0; i < fresh; ++i) {
                    const int a = candidates.point(v, true, i);
                    for (int j = i + 1; j < fresh; ++j)
                        weigh(a, candidates.point(v, true, j));
                    for (int j = 0; j < others; ++j) {
                        const int b = candidates.point(v, false, j);
                        if (b != a)
                            weigh(a, b);
                    }
                }
            }
        }
        m_evaluations += evaluations;
        return !stop.load();
    }

    long long countMarked(unsigned char mark) const {
        const int n = m_graph.pointCount();
        const int degree = m_graph.degree();
        long long marked = 0;
#pragma omp parallel for schedule(static) num_threads(m_threads) reduction(+ : marked)
        for (int p = 0; p < n; ++p) {
            const unsigned char *fresh = m_graph.freshFlags(p);
            for (int s = 0; s < degree; ++s)
                marked += fresh[s] == mark;
        }
        return marked;
    }

    const float *const *m_points;
    int m_nVariables;
    Dist m_distance;
    const GraphBuildSettings &m_settings;
    KnnGraph &m_graph;
    int m_threads;
    long long m_evaluations = 0;
};

} // namespace

GraphBuildOutcome buildKnnGraph(const float *const *points, int nVariables,
                                const Distance &distance, const SplitTrees *trees,
                                const GraphBuildSettings &settings, RunControl &run,
                                KnnGraph &graph) {
    return withDistanceType(distance, [&](auto type) {
        GraphBuildOutcome outcome;
        if (graph.pointCount() < 2)
            return outcome;
        Descent<decltype(type)> descent(points, nVariables, type, settings, graph);
        if (trees)
            descent.startFromLeaves(*trees);
        Candidates candidates(graph.pointCount(), std::max(settings.sampleSize, 1));
        // Marks are bytes, and 0 is taken: 254 rounds at most.
        const int rounds = std::min(settings.maxRounds, 254);
        const double enough = settings.stopFraction * graph.pointCount() * graph.degree();
        for (int r = 0; r < rounds; ++r) {
            const long long brought = descent.round(r + 1, candidates, run);
            if (brought < 0) {
                outcome.stopped = true;
                break;
            }
            outcome.rounds = r + 1;
            if (double(brought) <= enough)
                break;
        }
        outcome.distanceEvaluations = descent.evaluations();
        return outcome;
    });
}

void growKnnGraph(const KnnGraph &from, KnnGraph &to, int threadCount) {
#pragma omp parallel for schedule(static) num_threads(std::max(threadCount, 1))
    for (int p = 0; p < from.pointCount(); ++p) {
        const int *listed = from.points(p);
        for (int s = 0; s < from.degree() && listed[s] != KnnGraph::kNoPoint; ++s)
            to.insert(p, listed[s], from.distances(p)[s]);
    }
}

} // namespace neighbours
