// SPDX-License-Identifier: LicenseRef-Koralith
// The neighbour kernel's speed, accuracy and memory on large synthetic sets, side by side with an
// exact kd-tree (nanoflann) on the same rows and thread count.
//
//   knn_bench [--n N] [--threads T] [--sample S] [--sections uniform2d,gauss16,sphere,kernels,
//             scaling] [--m 1,2,4]
//
// Defaults: n = 1,000,000, all threads, 2,000 sampled rows for recall@10, every section, M 1, 2
// and 4. Ground truth (brute force) always runs on every core; it is not part of any figure.
#include "distance.h"
#include "earth_distance_batch.h"
#include "neighbour_index.h"
#include "neighbour_lists.h"
#include "random.h"
#include "row_storage.h"
#include "run_control.h"
#include "support/bench_random.h"
#include "support/options.h"
#include "support/peak_memory.h"

#include <nanoflann.hpp>
#include <omp.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace neighbours;

using bench::PeakMemory;
using bench::Random;

namespace {

constexpr int kK = 10;
constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------------------------
// Options

struct Options {
    int n = 1000000;
    int threads = 0; // 0: every thread
    int sample = 2000;
    std::vector<std::string> sections = {"uniform2d", "gauss16", "sphere", "kernels", "scaling"};
    std::vector<int> axes = {1, 2, 4};
};

bool parseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--n")
            options.n = std::atoi(value().c_str());
        else if (arg == "--threads")
            options.threads = std::atoi(value().c_str());
        else if (arg == "--sample")
            options.sample = std::atoi(value().c_str());
        else if (arg == "--sections")
            options.sections = bench::splitList(value());
        else if (arg == "--m") {
            options.axes.clear();
            options.axes = bench::splitNumbers(value());
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return false;
        }
    }
    return options.n > 10 && options.sample > 0;
}

// ---------------------------------------------------------------------------------------------
// Measurements

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double mb(double bytes) { return bytes / (1024.0 * 1024.0); }

// ---------------------------------------------------------------------------------------------
// Data

// Rows as the operator stores them (the kernel's row storage, in one block): 16-byte aligned,
// padded to 4 floats.
struct Rows {
    Rows(int n, int nVariables) : count(n), variables(nVariables), storage(nVariables, n) {
        for (int i = 0; i < n; ++i)
            storage.appendRow();
        pointers = storage.rowPointers();
    }
    float *row(int i) { return storage.row(i); }
    const float *row(int i) const { return pointers[i]; }

    int count, variables;
    RowStorage storage;
    const float *const *pointers;
};

Rows uniform2d(int n) {
    Rows rows(n, 2);
    Random random(1);
    for (int i = 0; i < n; ++i) {
        rows.row(i)[0] = float(random.uniform());
        rows.row(i)[1] = float(random.uniform());
    }
    return rows;
}

// 40 isotropic Gaussian clusters of unequal size and spread in [0, 10)^16.
Rows gaussianMixture16(int n) {
    constexpr int kClusters = 40;
    Rows rows(n, 16);
    Random random(2);
    std::vector<double> centres(kClusters * 16), spread(kClusters), weight(kClusters);
    double total = 0;
    for (int c = 0; c < kClusters; ++c) {
        for (int v = 0; v < 16; ++v)
            centres[c * 16 + v] = 10 * random.uniform();
        spread[c] = 0.3 + 0.7 * random.uniform();
        total += weight[c] = 0.2 + random.uniform();
    }
    for (int i = 0; i < n; ++i) {
        double pick = random.uniform() * total;
        int c = 0;
        while (c + 1 < kClusters && pick >= weight[c])
            pick -= weight[c++];
        for (int v = 0; v < 16; ++v)
            rows.row(i)[v] = float(centres[c * 16 + v] + spread[c] * random.gaussian());
    }
    return rows;
}

// Latitude/longitude of "cities": 3,000 centres spread evenly over the sphere, sizes from a
// power law, inhabitants within a few to some tens of kilometres, and 5 % scattered everywhere.
Rows sphereCities(int n) {
    constexpr int kCities = 3000;
    Rows rows(n, 2);
    Random random(3);
    std::vector<double> lat(kCities), lon(kCities), radiusKm(kCities), weight(kCities);
    double total = 0;
    for (int c = 0; c < kCities; ++c) {
        lat[c] = std::asin(2 * random.uniform() - 1) * 180 / kPi;
        lon[c] = 360 * random.uniform() - 180;
        total += weight[c] = 1.0 / (c + 1); // Zipf
        radiusKm[c] = 2 + 30 * std::sqrt(weight[c] * 50 > 1 ? 1.0 : weight[c] * 50);
    }
    auto put = [&](int i, double la, double lo) {
        la = std::max(-90.0, std::min(90.0, la));
        lo = std::fmod(lo + 540.0, 360.0) - 180.0;
        rows.row(i)[0] = float(la);
        rows.row(i)[1] = float(lo);
    };
    for (int i = 0; i < n; ++i) {
        if (random.uniform() < 0.05) {
            put(i, std::asin(2 * random.uniform() - 1) * 180 / kPi, 360 * random.uniform() - 180);
            continue;
        }
        double pick = random.uniform() * total;
        int c = 0;
        while (c + 1 < kCities && pick >= weight[c])
            pick -= weight[c++];
        const double sigmaLat = radiusKm[c] / 111.2;
        const double sigmaLon = sigmaLat / std::max(0.05, std::cos(lat[c] * kPi / 180));
        put(i, lat[c] + sigmaLat * random.gaussian(), lon[c] + sigmaLon * random.gaussian());
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Ground truth and recall

struct Truth {
    std::vector<int> rows;   // the sampled rows
    std::vector<double> kth; // their exact k-th nearest distance (index's function)
};

Truth bruteForce(const Rows &rows, DistanceFunction f, int sample) {
    Truth truth;
    Random random(99);
    for (int s = 0; s < sample; ++s)
        truth.rows.push_back(int(random.uniform() * rows.count));
    truth.kth.resize(sample);
    const int everyThread = omp_get_num_procs();
#pragma omp parallel for schedule(dynamic, 4) num_threads(everyThread)
    for (int s = 0; s < sample; ++s) {
        const int r = truth.rows[s];
        double best[kK];
        std::fill(best, best + kK, 1e300);
        for (int x = 0; x < rows.count; ++x) {
            if (x == r)
                continue;
            const double d = f(rows.variables, rows.row(x), rows.row(r));
            if (d < best[kK - 1]) {
                int j = kK - 1;
                while (j > 0 && best[j - 1] > d) {
                    best[j] = best[j - 1];
                    --j;
                }
                best[j] = d;
            }
        }
        truth.kth[s] = best[kK - 1];
    }
    return truth;
}

// Share of found neighbours (k per row) no farther than the true k-th: ties count as found.
template <class NeighbourOf>
double recallAt10(const Rows &rows, DistanceFunction f, const Truth &truth,
                  NeighbourOf neighbourOf) {
    long correct = 0;
    for (std::size_t s = 0; s < truth.rows.size(); ++s) {
        const int r = truth.rows[s];
        for (int j = 0; j < kK; ++j) {
            const int x = neighbourOf(r, j);
            if (x >= 0 && x != r && f(rows.variables, rows.row(x), rows.row(r)) <= truth.kth[s])
                ++correct;
        }
    }
    return double(correct) / (double(truth.rows.size()) * kK);
}

// ---------------------------------------------------------------------------------------------
// The kernel

class QuietRun : public RunControl {
public:
    bool running() const override { return true; }
    void log(int, const std::string &) override {}
};

struct KernelFigures {
    double build, search, evaluationsPerRow, recall, buildPeakMb, searchPeakMb;
};

KernelFigures runKernel(const Rows &rows, int definition, int m, int threads, const Truth &truth) {
    KernelFigures figures{};
    const DistanceFunction f = distanceFunctionFor(definition);
    seedRandom(0);
    PeakMemory buildMemory;
    double start = seconds();
    NeighbourIndex index(rows.variables, rows.count, rows.pointers, m, 30000, f, 0.9);
    figures.build = seconds() - start;
    figures.buildPeakMb = buildMemory.megabytes();

    QuietRun run;
    NeighbourLists lists;
    PeakMemory searchMemory;
    start = seconds();
    NeighbourListSettings settings;
    settings.k = kK;
    settings.threadCount = threads;
    computeNeighbourLists(index, settings, run, lists);
    figures.search = seconds() - start;
    figures.searchPeakMb = searchMemory.megabytes();
    figures.evaluationsPerRow = double(lists.distanceEvaluations) / rows.count;
    figures.recall = recallAt10(rows, f, truth, [&](int r, int j) {
        return j < lists.counts[r] ? lists.neighbours[r][j] : -1;
    });
    freeNeighbourLists(lists);
    return figures;
}

void printKernel(const Rows &rows, int m, int threads, const KernelFigures &k) {
    const double n = rows.count;
    std::printf("  kernel M=%d optimisticStop=0.9 maxNeighbour=30000\n", m);
    std::printf("    build %.3f s   all-rows search %.3f s   evaluations/row %.1f   "
                "recall@10 %.4f\n",
                k.build, k.search, k.evaluationsPerRow, k.recall);
    std::printf("    peak memory: build +%.1f MB, search +%.1f MB   (stated: index %.1f MB, "
                "lists %.1f MB, queries %d x %.2f MB)\n",
                k.buildPeakMb, k.searchPeakMb, mb(12 * n * m + 24.0 * m), mb(12 * n * kK + 17 * n),
                threads, mb(5 * n + 32.0 * m));
}

// ---------------------------------------------------------------------------------------------
// nanoflann, exact, on the same rows

struct RowsAdaptor {
    const Rows &rows;
    std::size_t kdtree_get_point_count() const { return std::size_t(rows.count); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const { return rows.pointers[i][dim]; }
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};

template <int Dim>
void runNanoflann(const Rows &rows, int threads, const Truth &truth, double kernelSearch) {
    using Tree
        = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, RowsAdaptor>,
                                              RowsAdaptor, Dim, int>;
    RowsAdaptor adaptor{rows};
    PeakMemory buildMemory;
    double start = seconds();
    Tree tree(Dim, adaptor,
              nanoflann::KDTreeSingleIndexAdaptorParams(
                  10, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex));
    tree.buildIndex();
    const double build = seconds() - start;
    const double buildMb = buildMemory.megabytes();

    std::vector<int> found(std::size_t(rows.count) * kK);
    PeakMemory queryMemory;
    start = seconds();
#pragma omp parallel num_threads(threads)
    {
        int indices[kK + 1];
        float distances[kK + 1];
#pragma omp for schedule(dynamic, 1024)
        for (int r = 0; r < rows.count; ++r) {
            const std::size_t got = tree.knnSearch(rows.row(r), kK + 1, indices, distances);
            // The row itself is among the results (not always first when it has duplicates).
            int out = 0;
            for (std::size_t j = 0; j < got && out < kK; ++j)
                if (indices[j] != r)
                    found[std::size_t(r) * kK + out++] = indices[j];
            for (; out < kK; ++out)
                found[std::size_t(r) * kK + out] = -1;
        }
    }
    const double query = seconds() - start;
    const double queryMb = queryMemory.megabytes();
    const double recall = recallAt10(rows, distanceL2Squared, truth,
                                     [&](int r, int j) { return found[std::size_t(r) * kK + j]; });
    std::printf("  nanoflann kd-tree (exact, leaf 10)\n");
    std::printf("    build %.3f s (one thread)   all-rows query %.3f s   build + query %.3f s   "
                "recall@10 %.4f\n",
                build, query, build + query, recall);
    std::printf("    peak memory: build +%.1f MB, query +%.1f MB (tree by its own count %.1f MB, "
                "results %.1f MB)\n",
                buildMb, queryMb, mb(double(tree.usedMemory(tree))), mb(4.0 * rows.count * kK));
    if (kernelSearch > 0) // the defaults (M 1) were run
        std::printf("  goal: kernel search %.3f s <= nanoflann build + query %.3f s: %s\n",
                    kernelSearch, build + query, kernelSearch <= build + query ? "met" : "NOT met");
}

// ---------------------------------------------------------------------------------------------
// Distance kernels alone, on rows that stay in cache

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) double plainAvx2SumOfSquares(int n, const float *a,
                                                                 const float *b) {
    __m256 acc = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
        acc = _mm256_fmadd_ps(d, d, acc);
    }
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    const __m128 pairs = _mm_add_ps(half, _mm_movehl_ps(half, half));
    float sum = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
    for (; i < n; ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}
#endif

// Evaluations per second on one core: every one of `queries` rows against the first `window` rows.
double evaluationsPerSecond(const Rows &rows, DistanceFunction volatile f, int queries, int window,
                            double &checksum) {
    const DistanceFunction g = f; // through a pointer, as the kernel's callers do
    double best = 0;
    for (int repeat = 0; repeat < 3; ++repeat) {
        double sum = 0;
        const double start = seconds();
        for (int q = 0; q < queries; ++q)
            for (int x = 0; x < window; ++x)
                sum += g(rows.variables, rows.row(x), rows.row(rows.count - 1 - q));
        best = std::max(best, double(queries) * window / (seconds() - start));
        checksum = sum;
    }
    return best;
}

double batchEarthPerSecond(const Rows &rows, int queries, int window, double &maxRelative) {
    std::vector<double> out(window);
    std::vector<const float *> pointers(rows.pointers, rows.pointers + window);
    double best = 0;
    maxRelative = 0;
    for (int repeat = 0; repeat < 3; ++repeat) {
        double sum = 0;
        const double start = seconds();
        for (int q = 0; q < queries; ++q) {
            distanceEarthKmBatch(pointers.data(), window, rows.row(rows.count - 1 - q), out.data());
            sum += out[q % window];
        }
        best = std::max(best, double(queries) * window / (seconds() - start));
        if (sum == -1)
            std::printf("?");
    }
    for (int q = 0; q < queries; ++q) {
        distanceEarthKmBatch(pointers.data(), window, rows.row(rows.count - 1 - q), out.data());
        for (int x = 0; x < window; ++x) {
            const double exact = distanceEarthKm(2, rows.row(x), rows.row(rows.count - 1 - q));
            if (exact > 0)
                maxRelative = std::max(maxRelative, std::fabs(out[x] - exact) / exact);
        }
    }
    return best;
}

void kernelsSection(const Rows &gauss, const Rows &sphere) {
    std::printf("== distance kernels alone (one core, rows in cache)\n");
    double checksum = 0;
    const double lanes = evaluationsPerSecond(gauss, distanceL2Squared, 64, 4096, checksum);
    std::printf("  \"L2\" 16-D, fixed lane order (distanceL2Squared): %.1f M evaluations/s/core\n",
                lanes / 1e6);
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        const double plain = evaluationsPerSecond(gauss, plainAvx2SumOfSquares, 64, 4096, checksum);
        std::printf(
            "  plain AVX2 sum of squares 16-D:                   %.1f M evaluations/s/core\n",
            plain / 1e6);
        std::printf("  goal: at least half as fast: %.2f of it: %s\n", lanes / plain,
                    lanes >= plain / 2 ? "met" : "NOT met");
    }
#endif
    const double scalar = evaluationsPerSecond(sphere, distanceEarthKm, 16, 4096, checksum);
    double maxRelative = 0;
    const double batch = batchEarthPerSecond(sphere, 16, 4096, maxRelative);
    std::printf("  Earth distance, scalar reference:                 %.1f M evaluations/s/core\n",
                scalar / 1e6);
    std::printf("  Earth distance, %s batch:            %.1f M evaluations/s/core "
                "(largest relative difference %.2e)\n",
                earthDistanceBatchIsVectorised() ? "vectorised" : "scalar    ", batch / 1e6,
                maxRelative);
}

// ---------------------------------------------------------------------------------------------

// withNanoflann: the uniform 2-D set, whose defaults carry the goals against the kd-tree.
void datasetSection(const char *title, const Rows &rows, int definition, const Options &options,
                    int threads, bool withNanoflann) {
    std::printf("== %s, n=%d, k=%d, threads=%d\n", title, rows.count, kK, threads);
    std::fflush(stdout);
    const DistanceFunction f = distanceFunctionFor(definition);
    const double start = seconds();
    const Truth truth = bruteForce(rows, f, options.sample);
    std::printf("  (brute force on %d sampled rows: %.1f s, every core)\n", options.sample,
                seconds() - start);
    double defaultSearch = 0;
    for (int m : options.axes) {
        const KernelFigures figures = runKernel(rows, definition, m, threads, truth);
        if (m == 1)
            defaultSearch = figures.search;
        printKernel(rows, m, threads, figures);
        if (withNanoflann && m == 1)
            std::printf("  goal: recall@10 %.4f >= 0.99: %s\n", figures.recall,
                        figures.recall >= 0.99 ? "met" : "NOT met");
        std::fflush(stdout);
    }
    if (withNanoflann && rows.variables == 2)
        runNanoflann<2>(rows, threads, truth, defaultSearch);
    std::fflush(stdout);
}

void scalingSection(const Rows &rows, int threads) {
    std::printf("== parallel lists step, uniform 2-D, n=%d, M=1: 1 thread against %d threads\n",
                rows.count, threads);
    seedRandom(0);
    NeighbourIndex index(2, rows.count, rows.pointers, 1, 30000, distanceL2Squared, 0.9);
    double times[2];
    const int counts[2] = {1, threads};
    for (int i = 0; i < 2; ++i) {
        NeighbourListSettings settings;
        settings.k = kK;
        settings.threadCount = counts[i];
        QuietRun run;
        NeighbourLists lists;
        const double start = seconds();
        computeNeighbourLists(index, settings, run, lists);
        times[i] = seconds() - start;
        freeNeighbourLists(lists);
    }
    std::printf("  1 thread %.3f s   %d threads %.3f s   speed-up %.1f\n", times[0], threads,
                times[1], times[0] / times[1]);
    // The same for nanoflann's all-rows query, as a measure of what the machine allows.
    using Tree
        = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, RowsAdaptor>,
                                              RowsAdaptor, 2, int>;
    RowsAdaptor adaptor{rows};
    Tree tree(2, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    double treeTimes[2];
    for (int i = 0; i < 2; ++i) {
        const double start = seconds();
        long long checksum = 0;
#pragma omp parallel for schedule(dynamic, 1024) reduction(+ : checksum) num_threads(counts[i])
        for (int r = 0; r < rows.count; ++r) {
            int indices[kK + 1];
            float distances[kK + 1];
            checksum += long(tree.knnSearch(rows.row(r), kK + 1, indices, distances));
        }
        treeTimes[i] = seconds() - start;
    }
    std::printf(
        "  (nanoflann's all-rows query on this machine: 1 thread %.3f s, %d threads %.3f s, "
        "speed-up %.1f)\n",
        treeTimes[0], threads, treeTimes[1], treeTimes[0] / treeTimes[1]);
    if (threads >= 15)
        std::printf("  goal: speed-up at least 10: %s\n",
                    times[0] / times[1] >= 10 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: knn_bench [--n N] [--threads T] [--sample S] "
                             "[--sections a,b,...] [--m 1,2,4]\n");
        return 2;
    }
    const int threads = options.threads > 0 ? options.threads : omp_get_max_threads();
    std::printf("knn_bench: %d threads (of %d cores), Earth batch %s\n", threads,
                omp_get_num_procs(), earthDistanceBatchIsVectorised() ? "vectorised" : "scalar");

    if (bench::wanted(options.sections, "uniform2d")) {
        const Rows rows = uniform2d(options.n);
        datasetSection("uniform 2-D in the unit square, \"L2\"", rows, 0, options, threads, true);
    }
    if (bench::wanted(options.sections, "gauss16")) {
        const Rows rows = gaussianMixture16(options.n);
        datasetSection("Gaussian mixture in 16-D, \"L2\"", rows, 0, options, threads, false);
    }
    if (bench::wanted(options.sections, "sphere")) {
        const Rows rows = sphereCities(options.n);
        datasetSection("city-like points on the sphere, Earth distance", rows, 4, options, threads,
                       false);
    }
    if (bench::wanted(options.sections, "kernels"))
        kernelsSection(gaussianMixture16(8192), sphereCities(8192));
    if (bench::wanted(options.sections, "scaling"))
        scalingSection(uniform2d(options.n), threads);
    return 0;
}
