// SPDX-License-Identifier: LicenseRef-Koralith
// DatasetReduction's algorithms on seeded Gaussian-mixture data: k-means (random rows or Smart
// Centers first) and the N-by-N regrouping, on every core and on one, with time and peak memory.
//
//   reduction_bench [--rows 1000000] [--nn-rows 100000,1000000] [--vars 8] [--new-size 1000]
//                   [--iter 10] [--factors 2,10] [--threads 0,1] [--sections kmeans,nn,removal]
//                   [--removal-rows 20000,50000] [--verbose]
//
// Threads 0 means every thread. For a quick look: --rows 100000 --nn-rows 20000 --threads 0.
// The removal section times the arc pass with removed rows kept in place in the index against
// removal that moves every later entry of every axis (quadratic in the rows).
#include "checked_vector.h"
#include "clustering.h"
#include "distance.h"
#include "neighbour_index.h"
#include "neighbour_lists.h"
#include "nn_grouping.h"
#include "random.h"
#include "row_storage.h"
#include "run_control.h"
#include "support/bench_random.h"
#include "support/options.h"
#include "support/peak_memory.h"

#include <malloc.h>
#include <omp.h>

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

using namespace reduction;

using bench::PeakMemory;
using bench::Random;

namespace {

struct Options {
    int rows = 1000000;
    std::vector<int> nnRows = {100000, 1000000};
    int variables = 8;
    int newSize = 1000;
    int iterations = 10;
    std::vector<int> factors = {2, 10};
    std::vector<int> threads = {0, 1};
    std::vector<std::string> sections = {"kmeans", "nn", "removal"};
    std::vector<int> removalRows = {20000, 50000};
    bool verbose = false;
};

bool parseOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--rows")
            o.rows = std::atoi(value().c_str());
        else if (arg == "--nn-rows")
            o.nnRows = bench::splitNumbers(value());
        else if (arg == "--vars")
            o.variables = std::atoi(value().c_str());
        else if (arg == "--new-size")
            o.newSize = std::atoi(value().c_str());
        else if (arg == "--iter")
            o.iterations = std::atoi(value().c_str());
        else if (arg == "--factors")
            o.factors = bench::splitNumbers(value());
        else if (arg == "--threads")
            o.threads = bench::splitNumbers(value());
        else if (arg == "--sections")
            o.sections = bench::splitList(value());
        else if (arg == "--removal-rows")
            o.removalRows = bench::splitNumbers(value());
        else if (arg == "--verbose")
            o.verbose = true;
        else
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Memory and time

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Records every log line with the time it came, so phases can be timed from the log.
class TimedLog : public RunControl {
public:
    explicit TimedLog(bool verbose) : m_verbose(verbose) {}
    bool running() const override { return true; }
    void log(int, const std::string &text) override {
        lines.push_back({secondsSince(m_start), text});
        if (m_verbose)
            std::printf("      | %s\n", text.c_str());
    }
    /// Time of the first line starting with prefix, from index on; -1 when there is none.
    double timeOf(const std::string &prefix, std::size_t from = 0) const {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].text.compare(0, prefix.size(), prefix) == 0)
                return lines[i].seconds;
        return -1;
    }
    int countOf(const std::string &prefix) const {
        int count = 0;
        for (const Line &line : lines)
            count += line.text.compare(0, prefix.size(), prefix) == 0;
        return count;
    }
    double lastTimeOf(const std::string &prefix) const {
        double last = -1;
        for (const Line &line : lines)
            if (line.text.compare(0, prefix.size(), prefix) == 0)
                last = line.seconds;
        return last;
    }

    struct Line {
        double seconds;
        std::string text;
    };
    std::vector<Line> lines;

private:
    Clock::time_point m_start = Clock::now();
    bool m_verbose;
};

// ---------------------------------------------------------------------------------------------
// Data: a seeded mixture of 64 Gaussian clusters (sigma 3) with centres uniform in [0, 100)^V,
// stored as the operator stores rows, in the kernel's row storage.

class MixtureRows {
public:
    MixtureRows(int n, int variables, std::uint64_t seed) : m_storage(variables, n) {
        constexpr int kClusters = 64;
        Random random(seed);
        std::vector<double> centres(std::size_t(kClusters) * variables);
        for (double &c : centres)
            c = 100 * random.uniform();
        for (int i = 0; i < n; ++i) {
            float *row = m_storage.appendRow();
            const double *centre = &centres[std::size_t(random.next() % kClusters) * variables];
            for (int j = 0; j < variables; ++j)
                row[j] = float(centre[j] + 3 * random.gaussian());
        }
        m_rows = m_storage.rowPointers();
    }

    FloatRows view() const { return {m_rows, m_storage.rowCount(), m_storage.variableCount()}; }

private:
    neighbours::RowStorage m_storage; // in one block
    const float *const *m_rows = nullptr;
};

int threadsFor(int requested) {
    static const int maximum = omp_get_max_threads();
    return requested >= 1 && requested < maximum ? requested : maximum;
}

// ---------------------------------------------------------------------------------------------
// Sections

void benchKMeans(const Options &o) {
    std::printf("\n== k-means: %d rows x %d variables, newSize %d, nIter %d (L2)\n", o.rows,
                o.variables, o.newSize, o.iterations);
    const MixtureRows rows(o.rows, o.variables, 1);
    for (int algo : {2, 3}) {
        for (int requested : o.threads) {
            const int threads = threadsFor(requested);
            ClusteringSettings settings;
            settings.seeding = algo == 2 ? Seeding::RandomRows : Seeding::SmartCenters;
            settings.runKMeans = true;
            settings.newSize = o.newSize;
            settings.nIter = o.iterations;
            settings.maxDistance = 0.01;
            settings.threadCount = threads;
            TimedLog log(o.verbose);
            seedRandom(0);
            Clustering result;
            PeakMemory memory;
            const Clock::time_point start = Clock::now();
            clusterRows(rows.view(), settings, log, result);
            const double total = secondsSince(start);
            const double kmeansStart = log.timeOf("Starting k-Means");
            const int iterations = log.countOf("  K-Means Iteration=");
            const double perIteration
                = iterations > 0
                      ? (log.lastTimeOf("  K-Means Iteration=") - kmeansStart) / iterations
                      : 0;
            std::printf("  algo %d (%s), %2d threads: %d segments, %d iterations, %.3f s per "
                        "iteration, seeding %.2f s, total %.2f s, final potential %s, peak "
                        "memory +%.1f MB\n",
                        algo, algo == 2 ? "K-means only" : "Smart Centers + K-means", threads,
                        result.segmentCount, iterations, perIteration, kmeansStart, total,
                        logNumber(result.potential).c_str(), memory.megabytes());
        }
    }
}

void benchRegrouping(const Options &o) {
    for (int n : o.nnRows) {
        std::printf("\n== N-by-N regrouping: %d rows x %d variables (L2, M 10, maxNeighbour 300)\n",
                    n, o.variables);
        const MixtureRows rows(n, o.variables, 2);
        for (int factor : o.factors) {
            for (int requested : o.threads) {
                const int threads = threadsFor(requested);
                GroupingSettings settings;
                settings.groupSize = factor;
                settings.threadCount = threads;
                TimedLog log(o.verbose);
                seedRandom(0);
                CheckedVector<int> segments;
                JoinedGroups groups;
                PeakMemory memory;
                const Clock::time_point start = Clock::now();
                regroupRows(rows.view(), settings, log, segments, groups);
                const double total = secondsSince(start);
                const double listsDone = log.timeOf("Potential=");
                int segmentCount = 0;
                for (int s : segments)
                    segmentCount = std::max(segmentCount, s + 1);
                std::printf("  N %2d, %2d threads: %d complete groups, %d segments, lists %.2f s, "
                            "arc pass %.2f s, total %.2f s, potential %s, peak memory +%.1f MB\n",
                            factor, threads, groups.completeGroups, segmentCount, listsDone,
                            total - listsDone, total, logNumber(groups.potential).c_str(),
                            memory.megabytes());
            }
        }
    }
}

void benchRemoval(const Options &o) {
    std::printf(
        "\n== Arc pass with removal by skipping vs by moving entries (N 10, M 10, 1 thread)\n");
    for (int n : o.removalRows) {
        const MixtureRows rows(n, o.variables, 3);
        auto build = [&]() {
            seedRandom(0);
            return neighbours::NeighbourIndex(o.variables, n, rows.view().rows, 10, 300,
                                              neighbours::distanceL2Squared, 0.9);
        };
        neighbours::NeighbourIndex inPlace = build();
        neighbours::NeighbourIndex compacting = build();
        TimedLog log(false);
        neighbours::NeighbourListSettings settings; // one thread
        settings.higherIndexOnly = true;
        neighbours::NeighbourLists lists;
        neighbours::computeNeighbourLists(inPlace, settings, log, lists);
        const CheckedVector<Arc> arcs = arcsFromLists(lists);
        const CheckedVector<unsigned char> budgets(lists.counts, lists.counts + n);
        neighbours::freeNeighbourLists(lists);

        inPlace.keepRemovedRowsInPlace();
        JoinedGroups fast, literal;
        Clock::time_point start = Clock::now();
        joinAlongArcs(n, arcs, budgets, inPlace, 10, true, log, fast);
        const double skippingSeconds = secondsSince(start);
        start = Clock::now();
        joinAlongArcs(n, arcs, budgets, compacting, 10, true, log, literal);
        const double movingSeconds = secondsSince(start);
        std::printf("  %8d rows: skipping %.3f s, moving %.3f s, same groups: %s\n", n,
                    skippingSeconds, movingSeconds,
                    fast.parents == literal.parents && fast.potential == literal.potential ? "yes"
                                                                                           : "NO");
    }
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: see the head of bench/reduction_bench.cpp\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows up at once when piped to a file
    std::printf("reduction_bench: %d threads available\n", threadsFor(0));
    if (bench::wanted(options.sections, "kmeans"))
        benchKMeans(options);
    if (bench::wanted(options.sections, "nn"))
        benchRegrouping(options);
    if (bench::wanted(options.sections, "removal"))
        benchRemoval(options);
    return 0;
}
