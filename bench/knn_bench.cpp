// SPDX-License-Identifier: LicenseRef-Koralith
// The neighbour kernel's speed, accuracy and memory on large synthetic sets, side by side with an
// exact kd-tree (nanoflann) or brute force on the same rows and thread count.
//
//   knn_bench [--n N] [--threads T] [--sample S] [--sections uniform2d,gauss16,sphere,polar,
//             mixtures,kernels,scaling,axes] [--m 1,2,4] [--rows FILE]
//             [--axes-sets uniform2d:300000,gauss16:1000000,uniform16:1000000] [--repeat R]
//
// --rows: the uniform 2-D section searches these rows instead (raw little-endian float32 pairs,
// row after row), so a peer outside this program can be timed on the very same rows.
//
// The axes section (only when asked for) times the search of every row at each M on each set of
// --axes-sets (a name and its rows) against M = 1, the median of R searches each, with the
// evaluations a row and the cost of an evaluated row: search time / (rows x evaluations a row).
//
// Defaults: n = 1,000,000 (20,000 and 200,000 for the mixtures), all threads, 2,000 sampled rows
// for recall@10 (and up to S / 4 more near longitude 180 and near the poles on the sphere), every
// section, M 1, 2 and 4. Ground truth (brute force) runs on every core; it is not part of any
// figure, except the mixtures' brute force, timed as the peer on the bench's threads.
#include "bench/support/bench_random.h"
#include "bench/support/options.h"
#include "bench/support/peak_memory.h"
#include "neighbours/core/distance.h"
#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/neighbour_lists.h"
#include "neighbours/core/row_storage.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"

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
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace neighbours;

using bench::PeakMemory;
using bench::Random;

namespace {

// Generates synthetic rows from fixed seeds, runs the neighbour kernel on them and prints time,
// recall and memory beside a peer's figures. main parses the options and runs the wanted sections
// one after another. A typical section builds its rows, finds the exact k-th distance of sampled
// rows by brute force, and passes rows and truths to kernelRuns and, where a tree is compared, to
// runNanoflann. Both use the same recall code, which asks a callback for neighbour j of row r and
// judges it by the section's own distance. Goals are printed as met or not met and do not change
// the exit code.
constexpr int kK = 10;
constexpr double kPi = 3.141592653589793;

// ---------------------------------------------------------------------------------------------
// Options

struct Options {
    int n = 1000000;
    int threads = 0; // 0: every thread
    int sample = 2000;
    std::vector<std::string> sections
        = {"uniform2d", "gauss16", "sphere", "polar", "mixtures", "kernels", "scaling"};
    std::vector<int> axes = {1, 2, 4};
    std::string rowsFile; // empty: the section draws its rows
    std::vector<std::string> axesSets
        = {"uniform2d:300000", "gauss16:1000000", "uniform16:1000000"};
    int repeat = 1;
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
        else if (arg == "--rows")
            options.rowsFile = value();
        else if (arg == "--axes-sets")
            options.axesSets = bench::splitList(value());
        else if (arg == "--repeat")
            options.repeat = std::atoi(value().c_str());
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
    return options.n > 10 && options.sample > 0 && options.repeat > 0;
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
    // Appends all n rows before taking the pointer table, so pointers can be indexed up to count -
    // 1. Generators write through the non-const row(), while measurements read through pointers.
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

// The seed is fixed, as in the other generators, and each generator has its own, so runs with the
// same n work on the same rows.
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
        // Weights start at 0.2, so no cluster is left without a share of the rows.
        total += weight[c] = 0.2 + random.uniform();
    }
    for (int i = 0; i < n; ++i) {
        double pick = random.uniform() * total;
        int c = 0;
        // Picks a cluster in proportion to its weight by walking down the list. With weights 0.5,
        // 1.0, 0.7 and pick 1.2, the first step leaves 0.7, which is below 1.0, so c is 1. The
        // bound on c keeps rounding in total from running past the last cluster.
        while (c + 1 < kClusters && pick >= weight[c])
            pick -= weight[c++];
        for (int v = 0; v < 16; ++v)
            rows.row(i)[v] = float(centres[c * 16 + v] + spread[c] * random.gaussian());
    }
    return rows;
}

// A latitude and longitude in degrees as stored: a latitude beyond a pole comes back down on the
// other side of it, and longitudes wrap into [-180, 180).
void putLatLon(float *row, double latitude, double longitude) {
    // Latitude 95 at longitude 170 becomes latitude 85 at longitude 350, which the wrap below
    // stores as -10. One reflection is enough because the callers overshoot a pole by a few
    // degrees at most.
    if (latitude > 90 || latitude < -90) {
        latitude = (latitude > 0 ? 180 : -180) - latitude;
        longitude += 180;
    }
    row[0] = float(latitude);
    // fmod keeps the sign of its first argument, so 360 is added and the remainder taken again.
    // Longitude -200 gives -20, then 340, and is stored as 160.
    row[1] = float(std::fmod(std::fmod(longitude + 180, 360) + 360, 360) - 180);
}

// Rows around cluster centres: the weight picks a centre, then a Gaussian of its radius in
// kilometres (wider in longitude by 1 / cos(latitude), as kilometres are), the rest of the rows
// drawn by background().
struct Clusters {
    // The four vectors run in parallel, one entry per centre, and total is the sum of weight. Add
    // centres through add() alone, or draw() picks them in the wrong proportions.
    std::vector<double> lat, lon, radiusKm, weight;
    double total = 0;
    void add(double la, double lo, double km, double w) {
        lat.push_back(la);
        lon.push_back(lo);
        radiusKm.push_back(km);
        weight.push_back(w);
        total += w;
    }
    template <class Background>
    Rows draw(int n, double backgroundShare, Random &random, Background background) const {
        Rows rows(n, 2);
        for (int i = 0; i < n; ++i) {
            // Background rows skip the cluster pick, so backgroundShare is the expected share of
            // rows, not an exact count.
            if (random.uniform() < backgroundShare) {
                double la, lo;
                background(random, la, lo);
                putLatLon(rows.row(i), la, lo);
                continue;
            }
            double pick = random.uniform() * total;
            std::size_t c = 0;
            while (c + 1 < weight.size() && pick >= weight[c])
                pick -= weight[c++];
            // Turns kilometres into degrees of latitude. A radius of 11.12 km gives 0.1 degrees,
            // and at latitude 60 the longitude spread is twice that, 0.2. The radius is a standard
            // deviation, so rows do fall outside it.
            const double sigmaLat = radiusKm[c] / 111.2;
            // The floor of 0.05 limits the widening to 20 times, which takes effect beyond about
            // 87 degrees; at a pole the cosine goes to zero and the spread would grow without
            // bound.
            const double sigmaLon = sigmaLat / std::max(0.05, std::cos(lat[c] * kPi / 180));
            putLatLon(rows.row(i), lat[c] + sigmaLat * random.gaussian(),
                      lon[c] + sigmaLon * random.gaussian());
        }
        return rows;
    }
};

// Equal steps in the sine of the latitude cover equal areas of a sphere, so the arcsine spreads
// points evenly; drawing degrees directly would crowd the poles. A draw of 0.75 gives asin(0.5),
// latitude 30.
double uniformLatitude(Random &random) { return std::asin(2 * random.uniform() - 1) * 180 / kPi; }

// Land-like areas: caps (centre latitude, longitude, radius in degrees) of a few continents,
// islands across longitude 180 and land near the poles.
struct Cap {
    double lat, lon, radius;
};
const Cap kLand[] = {{50, 60, 35},  {30, 100, 25},  {62, 120, 25},  {48, 10, 12},   {22, 79, 12},
                     {5, 20, 30},   {45, -100, 25}, {62, -150, 12}, {-15, -60, 22}, {-25, 135, 15},
                     {-18, 178, 8}, {-40, 174, 6},  {66, 178, 7},   {72, -40, 10},  {-75, 0, 10}};

// Takes the cosine of the angle to each cap's centre and compares it with the cosine of the cap's
// radius. The larger cosine is the smaller angle, hence >=. Longitude enters only through a
// cosine, so caps across 180 need no special case: -178 and 178 are 4 degrees apart here.
bool onLand(double lat, double lon) {
    const double la = lat * kPi / 180, lo = lon * kPi / 180;
    for (const Cap &cap : kLand) {
        const double cla = cap.lat * kPi / 180, clo = cap.lon * kPi / 180;
        const double cosine
            = std::sin(la) * std::sin(cla) + std::cos(la) * std::cos(cla) * std::cos(lo - clo);
        if (cosine >= std::cos(cap.radius * kPi / 180))
            return true;
    }
    return false;
}

// Latitude/longitude of "cities": 3,000 centres spread over the land-like areas, sizes from a
// power law, inhabitants within a few to some tens of kilometres, and 5 % scattered everywhere.
Rows sphereCities(int n) {
    constexpr int kCities = 3000;
    Random random(3);
    Clusters cities;
    for (int c = 0; c < kCities; ++c) {
        double la, lo;
        // Redraws until the centre falls in a cap, so the number of random draws varies per city,
        // but is the same in every run with this seed.
        do {
            la = uniformLatitude(random);
            lo = 360 * random.uniform() - 180;
        } while (!onLand(la, lo));
        const double w = 1.0 / (c + 1); // Zipf
        // The first 50 cities get the full radius of 32 km. City 200 has w = 0.005, so w * 50 =
        // 0.25 and the radius is 2 + 30 * 0.5 = 17 km. Small cities are thus both lighter and
        // tighter.
        cities.add(la, lo, 2 + 30 * std::sqrt(std::min(1.0, w * 50)), w);
    }
    // The background is not tested with onLand, so these rows also fall outside the caps.
    return cities.draw(n, 0.05, random, [](Random &r, double &la, double &lo) {
        la = uniformLatitude(r);
        lo = 360 * r.uniform() - 180;
    });
}

// Clusters within 2 degrees of longitude 180 (at any latitude) and beyond 80 degrees of latitude
// (at any longitude), half each, with 10 % of the rows scattered over the same two regions: every
// neighbourhood there lies across the seam of the degrees or around a pole.
Rows polarAndSeamClusters(int n) {
    constexpr int kClusters = 600;
    Random random(4);
    // Even c gives the band around longitude 180, odd c one of the two polar caps, both uniform by
    // area. The band's longitudes run from 178 to 182 and are brought into range only when
    // putLatLon stores a row.
    auto inRegion = [](Random &r, int c, double &la, double &lo) {
        if (c % 2 == 0) {
            la = std::asin((2 * r.uniform() - 1) * std::sin(80 * kPi / 180)) * 180 / kPi;
            lo = 180 + 4 * r.uniform() - 2;
        } else {
            const double cap = 1 - std::sin(80 * kPi / 180); // uniform on the caps
            // The sine of the latitude is drawn between sin(80 degrees) and 1, which is uniform by
            // area on the cap; the first draw chooses north or south.
            la = (r.uniform() < 0.5 ? 1 : -1) * std::asin(1 - cap * r.uniform()) * 180 / kPi;
            lo = 360 * r.uniform() - 180;
        }
    };
    Clusters clusters;
    for (int c = 0; c < kClusters; ++c) {
        double la, lo;
        inRegion(random, c, la, lo);
        // Integer division gives clusters 2i and 2i + 1 the same weight, so the band and the caps
        // carry equal totals. Clusters 0 and 1 weigh 1, clusters 2 and 3 weigh 1/2.
        const double w = 1.0 / (c / 2 + 1);
        clusters.add(la, lo, 1 + 20 * std::sqrt(std::min(1.0, w * 20)), w);
    }
    // Counts background rows so that they alternate between the two regions. The callback changes
    // this state, so draw() has to call it from one thread and in order.
    int next = 0;
    return clusters.draw(n, 0.10, random,
                         [&](Random &r, double &la, double &lo) { inRegion(r, next++, la, lo); });
}

// Uniform rows in [0, 1)^d.
Rows uniformCube(int n, int d, std::uint64_t seed) {
    Rows rows(n, d);
    Random random(seed);
    for (int i = 0; i < n; ++i)
        for (int v = 0; v < d; ++v)
            rows.row(i)[v] = float(random.uniform());
    return rows;
}

// Uniform rows in [0, 1)^8, where a mixture can be far below the Euclidean distance.
Rows uniform8(int n) { return uniformCube(n, 8, 5); }

// The unit vectors of latitude/longitude rows, for the kd-tree.
Rows unitVectors(const Rows &rows) {
    // The straight line between two unit vectors grows with the angle between them, so the nearest
    // rows in 3-D are the nearest on the sphere. That lets a Euclidean kd-tree answer the query
    // with no seam at longitude 180.
    Rows vectors(rows.count, 3);
    for (int i = 0; i < rows.count; ++i) {
        const double la = rows.row(i)[0] * kPi / 180, lo = rows.row(i)[1] * kPi / 180;
        vectors.row(i)[0] = float(std::cos(la) * std::cos(lo));
        vectors.row(i)[1] = float(std::cos(la) * std::sin(lo));
        vectors.row(i)[2] = float(std::sin(la));
    }
    return vectors;
}

// ---------------------------------------------------------------------------------------------
// Ground truth and recall

// Sampled rows with their exact k-th nearest distance (the index's distance).
struct Truth {
    // kth[s] belongs to rows[s]. The name labels the group in the recall output.
    std::string name;
    std::vector<int> rows;
    std::vector<double> kth;
};

// Up to count rows drawn at random among those that pass.
std::vector<int> sampleRows(const Rows &rows, int count, std::uint64_t seed,
                            const std::function<bool(const float *)> &passes) {
    // A first pass lists the rows that pass, and the draws then index that list, so a rare region
    // costs no more draws than a common one.
    std::vector<int> eligible;
    for (int i = 0; i < rows.count; ++i)
        if (passes(rows.row(i)))
            eligible.push_back(i);
    std::vector<int> sample;
    Random random(seed);
    // Draws with replacement: a row can appear twice, and a short list of eligible rows still
    // yields count samples. If no row passes, the sample is empty, which recallAt10 accepts.
    for (int s = 0; s < count && !eligible.empty(); ++s)
        sample.push_back(eligible[std::size_t(random.uniform() * double(eligible.size()))]);
    return sample;
}

Truth bruteForce(const Rows &rows, const Distance &f, const char *name, std::vector<int> sample,
                 int threads) {
    Truth truth{name, std::move(sample), {}};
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

// Share of found neighbours (k per row) no farther than the true k-th: ties count as found.
template <class NeighbourOf>
double recallAt10(const Rows &rows, const Distance &f, const Truth &truth,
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
    return truth.rows.empty() ? 1.0 : double(correct) / (double(truth.rows.size()) * kK);
}

template <class NeighbourOf>
std::vector<double> recalls(const Rows &rows, const Distance &f, const std::vector<Truth> &truths,
                            NeighbourOf neighbourOf) {
    std::vector<double> values;
    for (const Truth &truth : truths)
        values.push_back(recallAt10(rows, f, truth, neighbourOf));
    return values;
}

void printRecalls(const std::vector<Truth> &truths, const std::vector<double> &values) {
    std::printf("    recall@10");
    for (std::size_t g = 0; g < truths.size(); ++g)
        std::printf("  %s %.4f (%zu rows)", truths[g].name.c_str(), values[g],
                    truths[g].rows.size());
    std::printf("\n");
}

// ---------------------------------------------------------------------------------------------
// The kernel

class QuietRun : public RunControl {
public:
    bool running() const override { return true; }
    void log(LogLevel, const std::string &) override {}
};

// Times are in seconds and memory in megabytes. limitShare is a fraction from 0 to 1, which
// printKernel turns into a percentage.
struct KernelFigures {
    double build, search, evaluationsPerRow, limitShare, buildPeakMb, searchPeakMb;
    std::vector<double> recall; // per truth
};

KernelFigures runKernel(const Rows &rows, int definition, int m, int threads,
                        const std::vector<Truth> &truths) {
    KernelFigures figures{};
    const Distance f = Distance::ofDefinition(definition);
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
    figures.limitShare = double(lists.rowsAtCandidateLimit) / std::max(lists.searchedRows, 1);
    figures.recall = recalls(rows, f, truths, [&](int r, int j) {
        return j < lists.counts[r] ? lists.neighbours[r][j] : -1;
    });
    freeNeighbourLists(lists);
    return figures;
}

void printKernel(const Rows &rows, int definition, int m, int threads,
                 const std::vector<Truth> &truths, const KernelFigures &k) {
    // Being a double, n keeps the byte counts below from overflowing an int.
    const double n = rows.count;
    std::printf("  kernel M=%d optimisticStop=0.9 maxNeighbour=30000\n", m);
    std::printf("    build %.3f s   all-rows search %.3f s   build + search %.3f s   "
                "evaluations/row %.1f   rows at the candidate limit %.1f%%\n",
                k.build, k.search, k.build + k.search, k.evaluationsPerRow, 100 * k.limitShare);
    printRecalls(truths, k.recall);
    const double earth = definition == 4 ? 40 * n : 0; // the Earth points and their pointers
    // The stated sizes come from formulas, not from measurement, and must follow any change in the
    // kernel's data layout. For n = 1,000,000 and M = 1 the index formula gives 12,000,024 bytes,
    // printed as 11.4 MB, and the lists take 137 bytes a row, 130.7 MB.
    std::printf("    peak memory: build +%.1f MB, search +%.1f MB   (stated: index %.1f MB, "
                "lists %.1f MB, queries %d x %.2f MB)\n",
                k.buildPeakMb, k.searchPeakMb, mb(12 * n * m + 24.0 * m + earth),
                mb(12 * n * kK + 17 * n), threads, mb(5 * n + 32.0 * m));
}

// ---------------------------------------------------------------------------------------------
// nanoflann, exact, on the same rows (or their unit vectors)

struct RowsAdaptor {
    const Rows &rows;
    std::size_t kdtree_get_point_count() const { return std::size_t(rows.count); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const { return rows.pointers[i][dim]; }
    // Returning false makes nanoflann work out the bounding box from the points.
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};

struct PeerFigures {
    double build, query;
    std::vector<double> recall;
};

// The tree over points (the rows, or their unit vectors made in preparation seconds, which count
// as build time); recall by f on rows.
template <int Dim>
PeerFigures runNanoflann(const Rows &points, double preparation, const Rows &rows,
                         const Distance &f, int threads, const std::vector<Truth> &truths) {
    using Tree
        = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, RowsAdaptor>,
                                              RowsAdaptor, Dim, int>;
    RowsAdaptor adaptor{points};
    PeakMemory buildMemory;
    double start = seconds();
    Tree tree(Dim, adaptor,
              nanoflann::KDTreeSingleIndexAdaptorParams(
                  10, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex));
    tree.buildIndex();
    PeerFigures figures{};
    figures.build = preparation + seconds() - start;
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
            const std::size_t got = tree.knnSearch(points.row(r), kK + 1, indices, distances);
            // The row itself is among the results (not always first when it has duplicates).
            int out = 0;
            for (std::size_t j = 0; j < got && out < kK; ++j)
                if (indices[j] != r)
                    found[std::size_t(r) * kK + out++] = indices[j];
            for (; out < kK; ++out)
                found[std::size_t(r) * kK + out] = -1;
        }
    }
    figures.query = seconds() - start;
    const double queryMb = queryMemory.megabytes();
    figures.recall
        = recalls(rows, f, truths, [&](int r, int j) { return found[std::size_t(r) * kK + j]; });
    std::printf("  nanoflann kd-tree (exact, leaf 10)%s\n",
                preparation > 0 ? " on the rows' 3-D unit vectors" : "");
    std::printf("    build %.3f s (one thread)   all-rows query %.3f s   build + query %.3f s\n",
                figures.build, figures.query, figures.build + figures.query);
    printRecalls(truths, figures.recall);
    std::printf("    peak memory: build +%.1f MB, query +%.1f MB (tree by its own count %.1f MB, "
                "results %.1f MB)\n",
                buildMb, queryMb, mb(double(tree.usedMemory(tree))), mb(4.0 * rows.count * kK));
    return figures;
}

const char *verdict(bool met) { return met ? "met" : "NOT met"; }

// ---------------------------------------------------------------------------------------------
// Distance kernels alone, on rows that stay in cache

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) double plainAvx2SumOfSquares(int n, const float *a,
                                                                 const float *b) {
    __m256 acc = _mm256_setzero_ps();
    int i = 0;
    // Takes eight floats at a time; 16 variables need two rounds and leave nothing for the scalar
    // loop at the end, while 10 would leave two.
    for (; i + 8 <= n; i += 8) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
        acc = _mm256_fmadd_ps(d, d, acc);
    }
    // Folds eight partial sums into one: the upper four onto the lower four, then the upper pair
    // onto the lower pair, then the second value onto the first.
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
    const DistanceFunction g = f; // the function itself, through a pointer, not inlined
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

void kernelsSection(const Rows &gauss, const Rows &sphere) {
    std::printf("== distance kernels alone (one core, rows in cache)\n");
    double checksum = 0;
    const double lanes = evaluationsPerSecond(gauss, distanceL2Squared, 64, 4096, checksum);
    std::printf("  \"L2\" 16-D, fixed lane order (distanceL2Squared): %.1f M evaluations/s/core\n",
                lanes / 1e6);
#if defined(__x86_64__)
    // Without both features the plain kernel cannot run, and its line and the goal are left out.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        const double plain = evaluationsPerSecond(gauss, plainAvx2SumOfSquares, 64, 4096, checksum);
        std::printf(
            "  plain AVX2 sum of squares 16-D:                   %.1f M evaluations/s/core\n",
            plain / 1e6);
        // The ratio is ours over plain: 300 M against 500 M prints 0.60 and is met, since 0.5 is
        // enough.
        std::printf("  goal: at least half as fast: %.2f of it: %s\n", lanes / plain,
                    verdict(lanes >= plain / 2));
    }
#endif
    const double earth = evaluationsPerSecond(sphere, distanceEarthKm, 16, 4096, checksum);
    std::printf("  Earth distance (distanceEarthKm):                 %.1f M evaluations/s/core\n",
                earth / 1e6);
}

// ---------------------------------------------------------------------------------------------

const std::function<bool(const float *)> kEveryRow = [](const float *) { return true; };

// The truths of sections on the sphere: rows anywhere, within 0.05 degrees of longitude 180, and
// nearer a pole than poleLatitude, each timed on every core.
std::vector<Truth> sphereTruths(const Rows &rows, int sample, double poleLatitude) {
    const double start = seconds();
    const int everyCore = omp_get_num_procs();
    const auto nearSeam = [](const float *row) { return std::fabs(row[1]) >= 179.95f; };
    const auto nearPole = [&](const float *row) { return std::fabs(row[0]) >= poleLatitude; };
    char poles[48];
    std::snprintf(poles, sizeof poles, "|lat|>=%g", poleLatitude);
    std::vector<Truth> truths;
    truths.push_back(bruteForce(rows, Distance::earthKm(), "all",
                                sampleRows(rows, sample, 99, kEveryRow), everyCore));
    truths.push_back(bruteForce(rows, Distance::earthKm(), "|lon|>=179.95",
                                sampleRows(rows, sample / 4, 98, nearSeam), everyCore));
    truths.push_back(bruteForce(rows, Distance::earthKm(), poles,
                                sampleRows(rows, sample / 4, 97, nearPole), everyCore));
    std::printf("  (brute force on the sampled rows: %.1f s, every core)\n", seconds() - start);
    return truths;
}

// The kernel for every M asked for; the figures of M = 1 (the default), or of the first M.
KernelFigures kernelRuns(const Rows &rows, int definition, const Options &options, int threads,
                         const std::vector<Truth> &truths) {
    KernelFigures defaults{};
    for (std::size_t i = 0; i < options.axes.size(); ++i) {
        const int m = options.axes[i];
        const KernelFigures figures = runKernel(rows, definition, m, threads, truths);
        // The first M is taken as a fallback and replaced if 1 turns up later: with 2,1,4 the
        // figures of M = 1 are returned, with 2,4 those of M = 2. The goals in the calling
        // sections rest on this one result.
        if (m == 1 || i == 0)
            defaults = figures;
        printKernel(rows, definition, m, threads, truths, figures);
        std::fflush(stdout);
    }
    return defaults;
}

// The "L2" ground truth of the sampled rows, by brute force on every core, with its time.
std::vector<Truth> sampledL2Truth(const Rows &rows, const Options &options) {
    const double start = seconds();
    std::vector<Truth> truths
        = {bruteForce(rows, Distance::l2Squared(), "all",
                      sampleRows(rows, options.sample, 99, kEveryRow), omp_get_num_procs())};
    std::printf("  (brute force on %d sampled rows: %.1f s, every core)\n", options.sample,
                seconds() - start);
    return truths;
}

// The pairs of floats of a raw file; no rows when it cannot be read whole.
Rows rowsOfFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto bytes = in ? std::size_t(in.tellg()) : 0;
    std::vector<float> values(bytes / sizeof(float));
    in.seekg(0);
    if (values.empty() || !in.read(reinterpret_cast<char *>(values.data()), std::streamsize(bytes)))
        return Rows(0, 2);
    Rows rows(int(values.size() / 2), 2);
    for (int i = 0; i < rows.count; ++i)
        std::copy_n(&values[2 * std::size_t(i)], 2, rows.row(i));
    return rows;
}

void uniform2dSection(const Options &options, int threads) {
    const Rows rows
        = options.rowsFile.empty() ? uniform2d(options.n) : rowsOfFile(options.rowsFile);
    if (rows.count <= 10) {
        std::fprintf(stderr, "knn_bench: %s holds no rows\n", options.rowsFile.c_str());
        std::exit(2);
    }
    std::printf("== uniform 2-D in the unit square, \"L2\", n=%d, k=%d, threads=%d\n", rows.count,
                kK, threads);
    std::fflush(stdout);
    const std::vector<Truth> truths = sampledL2Truth(rows, options);
    const KernelFigures kernel = kernelRuns(rows, 0, options, threads, truths);
    std::printf("  goal: recall@10 %.4f >= 0.99: %s\n", kernel.recall[0],
                verdict(kernel.recall[0] >= 0.99));
    const PeerFigures tree = runNanoflann<2>(rows, 0, rows, Distance::l2Squared(), threads, truths);
    std::printf("  goal: kernel search %.3f s <= nanoflann build + query %.3f s: %s\n",
                kernel.search, tree.build + tree.query,
                verdict(kernel.search <= tree.build + tree.query));
    std::fflush(stdout);
}

void gauss16Section(const Options &options, int threads) {
    const Rows rows = gaussianMixture16(options.n);
    std::printf("== Gaussian mixture in 16-D, \"L2\", n=%d, k=%d, threads=%d\n", rows.count, kK,
                threads);
    std::fflush(stdout);
    const std::vector<Truth> truths = sampledL2Truth(rows, options);
    kernelRuns(rows, 0, options, threads, truths);
}

// The Earth distance beside the kd-tree on the unit vectors, whose neighbours are weighed by the
// Earth distance for recall.
void sphereSection(const char *title, const Rows &rows, double poleLatitude, const Options &options,
                   int threads) {
    std::printf("== %s, Earth distance, n=%d, k=%d, threads=%d\n", title, rows.count, kK, threads);
    std::fflush(stdout);
    const std::vector<Truth> truths = sphereTruths(rows, options.sample, poleLatitude);
    const KernelFigures kernel = kernelRuns(rows, 4, options, threads, truths);
    const double start = seconds();
    const Rows vectors = unitVectors(rows);
    const PeerFigures tree
        = runNanoflann<3>(vectors, seconds() - start, rows, Distance::earthKm(), threads, truths);
    for (std::size_t g = 0; g < truths.size(); ++g)
        std::printf("  goal: recall@10 %s %.4f >= 0.999: %s\n", truths[g].name.c_str(),
                    kernel.recall[g], verdict(kernel.recall[g] >= 0.999));
    const double ours = kernel.build + kernel.search, theirs = tree.build + tree.query;
    std::printf("  goal: kernel build + search %.3f s <= 2 x nanoflann build + query %.3f s "
                "(%.2f x): %s\n",
                ours, 2 * theirs, ours / theirs, verdict(ours <= 2 * theirs));
    std::fflush(stdout);
}

// The four distances of rows of 8 variables beside brute force (the peer, timed on the same
// threads over the sampled rows), at n rows.
void mixturesAt(int n, const Options &options, int threads) {
    const Rows rows = uniform8(n);
    std::printf("== uniform rows of 8 variables in [0, 1), n=%d, k=%d, threads=%d%s\n", rows.count,
                kK, threads,
                n <= 30000 ? " (the candidate limit above n: only the stop rule ends a query)"
                           : "");
    const char *names[] = {"\"L2\"", "\"L1\"", "0.9 L_inf + 0.1 L_1", "0.95 L_inf + 0.05 L_1"};
    for (int definition = 0; definition <= 3; ++definition) {
        std::printf("  -- %s\n", names[definition]);
        std::fflush(stdout);
        const Distance f = Distance::ofDefinition(definition);
        const double start = seconds();
        const std::vector<Truth> truths = {
            bruteForce(rows, f, "all", sampleRows(rows, options.sample, 99, kEveryRow), threads)};
        const double bruteForceSeconds = seconds() - start;
        std::printf("  brute force on %d sampled rows: %.3f s on %d threads (all rows: %.1f s at "
                    "that rate)\n",
                    options.sample, bruteForceSeconds, threads,
                    bruteForceSeconds * rows.count / options.sample);
        const KernelFigures kernel = kernelRuns(rows, definition, options, threads, truths);
        if (definition >= 2)
            std::printf("  goal: recall@10 %.4f >= 0.999: %s\n", kernel.recall[0],
                        verdict(kernel.recall[0] >= 0.999));
    }
    std::fflush(stdout);
}

// 20,000 rows, where the stop rule alone decides, and 200,000 (or n when smaller).
void mixturesSection(const Options &options, int threads) {
    // With n = 1,000,000 this runs 20,000 and 200,000 rows, with n = 50,000 it runs 20,000 and
    // 50,000, and with n = 15,000 a single run of all rows.
    mixturesAt(std::min(options.n, 20000), options, threads);
    if (options.n > 20000)
        mixturesAt(std::min(options.n, 200000), options, threads);
}

void scalingSection(const Rows &rows, int threads) {
    std::printf("== parallel lists step, uniform 2-D, n=%d, M=1: 1 thread against %d threads\n",
                rows.count, threads);
    seedRandom(0);
    NeighbourIndex index(2, rows.count, rows.pointers, 1, 30000, Distance::l2Squared(), 0.9);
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
        std::printf("  goal: speed-up at least 10: %s\n", verdict(times[0] / times[1] >= 10));
}

// ---------------------------------------------------------------------------------------------
// The cost of an evaluated row with several axes

// A set of --axes-sets: "uniform2d:300000" and the like; false for a name it does not know.
bool axesRows(const std::string &set, Rows &rows, std::string &title) {
    const std::size_t colon = set.find(':');
    const std::string name = set.substr(0, colon);
    const int n = colon == std::string::npos ? 0 : std::atoi(set.c_str() + colon + 1);
    if (n <= 10)
        return false;
    if (name == "uniform2d")
        title = "uniform 2-D in the unit square";
    else if (name == "uniform16")
        title = "uniform 16-D in the unit cube";
    else if (name == "gauss16")
        title = "Gaussian mixture in 16-D (clustered)";
    else
        return false;
    rows = name == "uniform2d"   ? uniform2d(n)
           : name == "uniform16" ? uniformCube(n, 16, 6)
                                 : gaussianMixture16(n);
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The searches of the M asked for take turns, so that a machine whose speed drifts slows them
// alike.
void axesSection(const Options &options, int threads) {
    std::printf("== cost per evaluated row with several axes, \"L2\", k=%d, maxNeighbour=30000, "
                "optimisticStop=0.9, threads=%d, median of %d searches taking turns\n",
                kK, threads, options.repeat);
    for (const std::string &set : options.axesSets) {
        Rows rows(0, 1);
        std::string title;
        if (!axesRows(set, rows, title)) {
            std::fprintf(stderr, "knn_bench: unknown set %s\n", set.c_str());
            std::exit(2);
        }
        std::printf("  -- %s, n=%d\n", title.c_str(), rows.count);
        std::fflush(stdout);
        const std::size_t axes = options.axes.size();
        std::vector<std::unique_ptr<NeighbourIndex>> indices;
        for (const int m : options.axes) {
            seedRandom(0);
            indices.push_back(std::make_unique<NeighbourIndex>(
                rows.variables, rows.count, rows.pointers, m, 30000, Distance::l2Squared(), 0.9,
                nullptr, threads));
        }
        std::vector<std::vector<double>> times(axes);
        std::vector<double> evaluationsPerRow(axes);
        for (int repeat = 0; repeat < options.repeat; ++repeat) {
            for (std::size_t i = 0; i < axes; ++i) {
                QuietRun run;
                NeighbourLists lists;
                NeighbourListSettings settings;
                settings.k = kK;
                settings.threadCount = threads;
                const double start = seconds();
                computeNeighbourLists(*indices[i], settings, run, lists);
                times[i].push_back(seconds() - start);
                evaluationsPerRow[i] = double(lists.distanceEvaluations) / rows.count;
                freeNeighbourLists(lists);
            }
        }
        // The ratio of each turn's costs to M = 1's, whose median the goal takes.
        const auto one = std::find(options.axes.begin(), options.axes.end(), 1);
        const std::size_t first = std::size_t(one - options.axes.begin());
        for (std::size_t i = 0; i < axes; ++i) {
            const int m = options.axes[i];
            const double search = median(times[i]);
            std::printf("    M=%d   search %.3f s (%.3f to %.3f)   evaluations/row %.1f   %.3f ns "
                        "per evaluated row",
                        m, search, *std::min_element(times[i].begin(), times[i].end()),
                        *std::max_element(times[i].begin(), times[i].end()), evaluationsPerRow[i],
                        1e9 * search / (double(rows.count) * evaluationsPerRow[i]));
            if (m != 1 && one != options.axes.end()) {
                std::vector<double> ratios;
                for (int repeat = 0; repeat < options.repeat; ++repeat)
                    ratios.push_back(
                        times[i][std::size_t(repeat)] / evaluationsPerRow[i]
                        / (times[first][std::size_t(repeat)] / evaluationsPerRow[first]));
                const double ratio = median(ratios);
                std::printf("   %.2f x M=1", ratio);
                if (m == 2)
                    std::printf("\n    goal: M=2 within 1.5 x M=1 per evaluated row: %.2f: %s",
                                ratio, verdict(ratio <= 1.5));
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }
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
    std::printf("knn_bench: %d threads (of %d cores)\n", threads, omp_get_num_procs());

    if (bench::wanted(options.sections, "uniform2d"))
        uniform2dSection(options, threads);
    if (bench::wanted(options.sections, "gauss16"))
        gauss16Section(options, threads);
    if (bench::wanted(options.sections, "sphere"))
        sphereSection("city-like points on the sphere", sphereCities(options.n), 80, options,
                      threads);
    if (bench::wanted(options.sections, "polar"))
        sphereSection("clusters within 2 degrees of longitude 180 and beyond 80 degrees latitude",
                      polarAndSeamClusters(options.n), 89, options, threads);
    if (bench::wanted(options.sections, "mixtures"))
        mixturesSection(options, threads);
    if (bench::wanted(options.sections, "kernels"))
        kernelsSection(gaussianMixture16(8192), sphereCities(8192));
    if (bench::wanted(options.sections, "scaling"))
        scalingSection(uniform2d(options.n), threads);
    if (bench::wanted(options.sections, "axes"))
        axesSection(options, threads);
    return 0;
}
