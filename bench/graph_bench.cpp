// SPDX-License-Identifier: LicenseRef-Koralith
// The graph search (KNN's method for many variables) on synthetic sets of 8 to 784 variables:
// its time, recall and memory, beside faiss's IndexHNSWFlat, hnswlib and pynndescent (run by
// graph_peers.py with Debian's /usr/bin/python3) on the same rows and thread count.
//
//   graph_bench [--threads T] [--sample S] [--repeat R] [--sections l2,million,mixtures,images]
//               [--sets uniform,clusters]
//               [--peers faiss,hnswlib,pynndescent] [--n N] [--dims 16,32,64]
//               [--degree D] [--pool P] [--trees T] [--leaf L]
//
// Sections: l2, uniform and clustered rows (64 Gaussian clusters) of 16, 32 and 64 variables,
// 200,000 rows; million, the same two at 16 variables and 1,000,000 rows; mixtures, the other
// distances ("L1" and the two mixtures) at 8 and 16 variables, 200,000 rows (no peer has them:
// recall and time alone); images, 10,000 rows of 784 variables of low intrinsic dimension (a
// stand-in for images of digits). Every time is end to end: graph and search of all rows' 10
// nearest, or the peer's build and search of every row at the efSearch that gave the sampled rows a
// recall of 0.99. Recall: the share of the 10 found within the exact 10th distance, on S (2,000)
// sampled rows, by brute force (not timed). Pin the run (taskset): the peers inherit its
// processors.
#include "bench/support/bench_random.h"
#include "bench/support/options.h"
#include "bench/support/peak_memory.h"
#include "neighbours/core/distance.h"
#include "neighbours/core/graph_search.h"
#include "neighbours/core/row_storage.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace neighbours;

using bench::PeakMemory;
using bench::Random;

namespace {

constexpr int kK = 10;
constexpr double kGoal = 0.99;

struct Options {
    int threads = 8;
    int sample = 2000;
    int repeat = 1; // rounds of the graph search and every peer, in turn
    int n = 0;      // 0: each section's own
    std::vector<int> dims;
    std::vector<std::string> sections = {"l2", "million", "mixtures", "images"};
    std::vector<std::string> sets = {"uniform", "clusters"}; // of the l2 and million sections
    std::vector<std::string> peers = {"faiss", "hnswlib", "pynndescent"};
    GraphSearchTuning tuning;
};

bool parseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--threads")
            options.threads = std::atoi(value.c_str());
        else if (arg == "--sample")
            options.sample = std::atoi(value.c_str());
        else if (arg == "--repeat")
            options.repeat = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--n")
            options.n = std::atoi(value.c_str());
        else if (arg == "--dims")
            options.dims = bench::splitNumbers(value);
        else if (arg == "--sections")
            options.sections = bench::splitList(value);
        else if (arg == "--sets")
            options.sets = bench::splitList(value);
        else if (arg == "--peers")
            options.peers = value == "none" ? std::vector<std::string>() : bench::splitList(value);
        else if (arg == "--degree")
            options.tuning.degree = std::atoi(value.c_str());
        else if (arg == "--pool")
            options.tuning.poolSize = std::atoi(value.c_str());
        else if (arg == "--trees")
            options.tuning.treeCount = std::atoi(value.c_str());
        else if (arg == "--leaf")
            options.tuning.leafSize = std::atoi(value.c_str());
        else
            return false;
    }
    return true;
}

double seconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------------
// Data, as the operator stores it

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

Rows uniformRows(int n, int d, std::uint64_t seed) {
    Rows rows(n, d);
    Random random(seed);
    for (int i = 0; i < n; ++i)
        for (int v = 0; v < d; ++v)
            rows.row(i)[v] = float(random.uniform());
    return rows;
}

// 64 isotropic Gaussian clusters of unequal weight and spread, centres in [0, 10)^d.
Rows clusteredRows(int n, int d, std::uint64_t seed) {
    constexpr int kClusters = 64;
    Rows rows(n, d);
    Random random(seed);
    std::vector<double> centres(std::size_t(kClusters) * d), spread(kClusters), weight(kClusters);
    double total = 0;
    for (int c = 0; c < kClusters; ++c) {
        for (int v = 0; v < d; ++v)
            centres[std::size_t(c) * d + v] = 10 * random.uniform();
        spread[c] = 0.3 + 0.7 * random.uniform();
        total += weight[c] = 0.2 + random.uniform();
    }
    for (int i = 0; i < n; ++i) {
        double pick = random.uniform() * total;
        int c = 0;
        while (c + 1 < kClusters && pick >= weight[c])
            pick -= weight[c++];
        for (int v = 0; v < d; ++v)
            rows.row(i)[v] = float(centres[std::size_t(c) * d + v] + spread[c] * random.gaussian());
    }
    return rows;
}

// Rows of 784 "pixels" of low intrinsic dimension: 10 classes of points in a 12-dimensional
// latent space, each mapped through one random layer (a rectified linear map to 784 values in
// [0, 1]) with a little noise, as images of digits lie near a low-dimensional surface.
Rows imageLikeRows(int n, std::uint64_t seed) {
    constexpr int kLatent = 12, kClasses = 10, kPixels = 784;
    Rows rows(n, kPixels);
    Random random(seed);
    std::vector<double> weights(std::size_t(kPixels) * kLatent), bias(kPixels);
    for (double &w : weights)
        w = random.gaussian() / std::sqrt(double(kLatent));
    for (double &b : bias)
        b = random.gaussian() * 0.5 - 0.5;
    std::vector<double> classes(std::size_t(kClasses) * kLatent);
    for (double &c : classes)
        c = 1.5 * random.gaussian();
    std::vector<double> z(kLatent);
    for (int i = 0; i < n; ++i) {
        const int c = int(random.uniform() * kClasses);
        for (int l = 0; l < kLatent; ++l)
            z[l] = classes[std::size_t(c) * kLatent + l] + 0.6 * random.gaussian();
        for (int p = 0; p < kPixels; ++p) {
            double value = bias[p];
            for (int l = 0; l < kLatent; ++l)
                value += weights[std::size_t(p) * kLatent + l] * z[l];
            value = std::min(1.0, std::max(0.0, value)) + 0.01 * random.gaussian();
            rows.row(i)[p] = float(value);
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Exact neighbours of sampled rows

struct Truth {
    std::vector<int> rows;
    std::vector<double> kth; // the exact k-th nearest distance, the distance's own value
};

Truth bruteForce(const Rows &rows, const Distance &f, int sample, int threads) {
    Truth truth;
    Random random(99);
    for (int s = 0; s < std::min(sample, rows.count); ++s)
        truth.rows.push_back(int(random.uniform() * rows.count));
    truth.kth.resize(truth.rows.size());
#pragma omp parallel for schedule(dynamic, 4) num_threads(threads)
    for (std::size_t s = 0; s < truth.rows.size(); ++s) {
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

// Share of the found neighbours (k a row) no farther than the true k-th: ties count as found.
double recallOf(const Rows &rows, const Distance &f, const Truth &truth,
                const NeighbourLists &lists) {
    long correct = 0;
    for (std::size_t s = 0; s < truth.rows.size(); ++s) {
        const int r = truth.rows[s];
        for (int j = 0; j < lists.counts[r]; ++j) {
            const int x = lists.neighbours[r][j];
            if (x != r && f(rows.variables, rows.row(x), rows.row(r)) <= truth.kth[s])
                ++correct;
        }
    }
    return truth.rows.empty() ? 1.0 : double(correct) / (double(truth.rows.size()) * kK);
}

// ---------------------------------------------------------------------------------------------
// The graph search and the peers

class QuietRun : public RunControl {
public:
    bool running() const override { return true; }
    void log(LogLevel, const std::string &) override {}
};

struct Figures {
    double seconds = 0;
    double recall = 0;
    double peakMb = 0;
    std::string setting;
    bool ran = false;
};

Figures runGraph(const Rows &rows, const Distance &f, const Truth &truth, const Options &options,
                 GraphSearchOutcome &outcome) {
    Figures figures;
    seedRandom(0);
    QuietRun run;
    NeighbourLists lists;
    NeighbourListSettings settings;
    settings.k = kK;
    settings.threadCount = options.threads;
    PeakMemory memory;
    const double start = seconds();
    outcome = computeGraphNeighbourLists(rows.pointers, rows.count, rows.variables, f, settings,
                                         run, lists, options.tuning);
    figures.seconds = seconds() - start;
    figures.peakMb = memory.megabytes();
    figures.recall = recallOf(rows, f, truth, lists);
    figures.ran = true;
    freeNeighbourLists(lists);
    return figures;
}

// The rows and the truth in files for the peers' script, removed with the object.
struct PeerFiles {
    PeerFiles(const Rows &rows, const Truth &truth) {
        const std::string base = "/tmp/graph_bench_" + std::to_string(getpid());
        rowsPath = base + "_rows.f32";
        samplePath = base + "_sample.i32";
        truthPath = base + "_truth.f64";
        std::ofstream out(rowsPath, std::ios::binary);
        for (int i = 0; i < rows.count; ++i)
            out.write(reinterpret_cast<const char *>(rows.row(i)),
                      std::streamsize(sizeof(float)) * rows.variables);
        std::ofstream(samplePath, std::ios::binary)
            .write(reinterpret_cast<const char *>(truth.rows.data()),
                   std::streamsize(sizeof(int) * truth.rows.size()));
        std::ofstream(truthPath, std::ios::binary)
            .write(reinterpret_cast<const char *>(truth.kth.data()),
                   std::streamsize(sizeof(double) * truth.kth.size()));
    }
    ~PeerFiles() {
        std::remove(rowsPath.c_str());
        std::remove(samplePath.c_str());
        std::remove(truthPath.c_str());
    }
    PeerFiles(const PeerFiles &) = delete;
    PeerFiles &operator=(const PeerFiles &) = delete;
    std::string rowsPath, samplePath, truthPath;
};

Figures runPeer(const std::string &peer, const Rows &rows, const PeerFiles &files,
                const Options &options) {
    Figures figures;
    const std::string command = "/usr/bin/python3 " KORALITH_BENCH_DIR "/graph_peers.py " + peer
                                + " " + files.rowsPath + " " + std::to_string(rows.count) + " "
                                + std::to_string(rows.variables) + " "
                                + std::to_string(options.threads) + " " + files.samplePath + " "
                                + files.truthPath + " " + std::to_string(kK) + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return figures;
    char setting[64] = "";
    double build = 0, search = 0;
    figures.ran = std::fscanf(pipe, "%lf %lf %63s %lf %lf", &build, &search, setting,
                              &figures.recall, &figures.peakMb)
                  == 5;
    pclose(pipe);
    figures.seconds = build + search;
    figures.setting = setting;
    return figures;
}

void printRow(const char *name, const Figures &f, const std::string &extra) {
    if (!f.ran) {
        std::printf("  %-22s (did not run: is its Debian package installed?)\n", name);
        return;
    }
    std::printf("  %-22s %8.3f s   recall %.4f   +%7.1f MB   %s\n", name, f.seconds, f.recall,
                f.peakMb, extra.c_str());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// A method's rounds as one row: the median time, the lowest recall, the largest memory.
Figures summary(const std::vector<Figures> &rounds) {
    Figures figures = rounds.front();
    std::vector<double> times;
    for (const Figures &round : rounds) {
        figures.ran = figures.ran && round.ran;
        figures.recall = std::min(figures.recall, round.recall);
        figures.peakMb = std::max(figures.peakMb, round.peakMb);
        times.push_back(round.seconds);
    }
    figures.seconds = median(times);
    return figures;
}

// One set: the graph search, then each peer ("L2" only), round after round so that a change in
// the machine's load falls on all of them; then the goal, from the ratio of each round.
void compare(const char *title, const Rows &rows, const Distance &f, const Options &options,
             bool withPeers) {
    std::printf("== %s: n=%d, %d variables, k=%d, %d threads, %d rounds\n", title, rows.count,
                rows.variables, kK, options.threads, options.repeat);
    std::fflush(stdout);
    const Truth truth = bruteForce(rows, f, options.sample, omp_get_num_procs());
    const bool peers = withPeers && !options.peers.empty();
    const std::unique_ptr<PeerFiles> files(peers ? new PeerFiles(rows, truth) : nullptr);
    GraphSearchOutcome outcome;
    std::vector<Figures> graph;
    std::vector<std::vector<Figures>> peer(options.peers.size());
    std::vector<double> ratios; // the graph's time over the faster HNSW peer's, round by round
    for (int round = 0; round < options.repeat; ++round) {
        graph.push_back(runGraph(rows, f, truth, options, outcome));
        double fastestHnsw = 0;
        for (std::size_t p = 0; peers && p < options.peers.size(); ++p) {
            const Figures figures = runPeer(options.peers[p], rows, *files, options);
            peer[p].push_back(figures);
            if (figures.ran && options.peers[p] != "pynndescent" && figures.recall >= kGoal
                && (fastestHnsw == 0 || figures.seconds < fastestHnsw))
                fastestHnsw = figures.seconds;
        }
        if (fastestHnsw > 0)
            ratios.push_back(graph.back().seconds / fastestHnsw);
    }
    char extra[160];
    std::snprintf(extra, sizeof extra, "degree %d, %d rounds, pool %d, %.0f + %.0f distances a row",
                  outcome.degree, outcome.rounds, outcome.poolSize,
                  double(outcome.buildEvaluations) / rows.count,
                  double(outcome.searchEvaluations) / rows.count);
    const Figures ours = summary(graph);
    printRow("graph search", ours, extra);
    for (std::size_t p = 0; peers && p < options.peers.size(); ++p) {
        const std::string &name = options.peers[p];
        const Figures figures = summary(peer[p]);
        printRow(name == "faiss" ? "faiss IndexHNSWFlat" : name.c_str(), figures,
                 figures.setting + (name == "pynndescent" ? "" : ", build + search"));
    }
    if (ratios.size() == std::size_t(options.repeat)) {
        const double ratio = median(ratios);
        std::printf("  goal: recall >= %.2f in at most the faster HNSW's time: recall %.4f, "
                    "time ratio %.2f (median of %d rounds, %.2f to %.2f): %s\n",
                    kGoal, ours.recall, ratio, options.repeat,
                    *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()),
                    ours.recall >= kGoal && ratio <= 1 ? "met" : "NOT met");
    }
    std::fflush(stdout);
}

std::vector<int> dimsOr(const Options &options, std::vector<int> fallback) {
    return options.dims.empty() ? fallback : options.dims;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: graph_bench [--threads T] [--sample S] [--repeat R] [--sections "
            "l2,million,mixtures,images] [--sets uniform,clusters] [--peers a,b|none] [--n N] "
            "[--dims 16,32] [--degree D] [--pool P] [--trees T] [--leaf L]\n");
        return 2;
    }
    std::printf("graph_bench: %d threads (of %d processors)\n", options.threads,
                omp_get_num_procs());
    const Distance l2 = Distance::l2Squared();
    if (bench::wanted(options.sections, "l2")) {
        const int n = options.n > 0 ? options.n : 200000;
        for (int d : dimsOr(options, {16, 32, 64})) {
            if (bench::wanted(options.sets, "uniform"))
                compare("uniform in [0, 1)", uniformRows(n, d, 1), l2, options, true);
            if (bench::wanted(options.sets, "clusters"))
                compare("64 Gaussian clusters", clusteredRows(n, d, 2), l2, options, true);
        }
    }
    if (bench::wanted(options.sections, "million")) {
        const int n = options.n > 0 ? options.n : 1000000;
        if (bench::wanted(options.sets, "uniform"))
            compare("uniform in [0, 1)", uniformRows(n, 16, 3), l2, options, true);
        if (bench::wanted(options.sets, "clusters"))
            compare("64 Gaussian clusters", clusteredRows(n, 16, 6), l2, options, true);
    }
    if (bench::wanted(options.sections, "mixtures")) {
        const int n = options.n > 0 ? options.n : 200000;
        const char *names[] = {"", "\"L1\"", "0.9 L_inf + 0.1 L_1", "0.95 L_inf + 0.05 L_1"};
        for (int d : dimsOr(options, {8, 16}))
            for (int definition = 1; definition <= 3; ++definition) {
                const std::string title = std::string(names[definition]) + ", 64 clusters";
                compare(title.c_str(), clusteredRows(n, d, 4), Distance::ofDefinition(definition),
                        options, false);
            }
    }
    if (bench::wanted(options.sections, "images"))
        compare("784 image-like variables, intrinsic dimension 12",
                imageLikeRows(options.n > 0 ? options.n : 10000, 5), l2, options, true);
    return 0;
}
