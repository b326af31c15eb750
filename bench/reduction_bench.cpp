// SPDX-License-Identifier: LicenseRef-Koralith
// DatasetReduction's algorithms on seeded Gaussian-mixture data: k-means per iteration beside
// scikit-learn's Lloyd k-means (bench/kmeans_peer.py, Debian's python3-sklearn) on the same rows,
// starting centres and threads; Smart Centers on every thread against one; the N-by-N regrouping
// as the rows grow.
//
//   reduction_bench [--rows 1000000] [--vars 8] [--ks 100,1000] [--iter 10] [--threads 0,1]
//                   [--new-size 1000] [--runs 5] [--smart-threads 1,0]
//                   [--nn-rows 100000,1000000,4000000] [--factors 2,10] [--nn-threads 0]
//                   [--sections kmeans,smart,nn,removal] [--removal-rows 20000,50000] [--verbose]
//
// Threads 0 means every thread the process may use (pin it with taskset: the peer inherits the
// same processors). For a quick look: --rows 100000 --nn-rows 20000 --threads 0.
// The removal section times the arc pass with removed rows kept in place in the index against
// removal that moves every later entry of every axis (quadratic in the rows).
#include "bench/support/bench_random.h"
#include "bench/support/options.h"
#include "bench/support/peak_memory.h"
#include "neighbours/core/distance.h"
#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/neighbour_lists.h"
#include "neighbours/core/row_storage.h"
#include "plugin/support/checked_vector.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"
#include "reduction/core/clustering.h"
#include "reduction/core/clustering_work.h"
#include "reduction/core/nn_grouping.h"
#include "reduction/core/random_seeding.h"

#include <malloc.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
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

// The defaults describe the full benchmark. In the thread lists 0 stands for the maximum, as
// threadsFor resolves it.
struct Options {
    int rows = 1000000;
    std::vector<int> nnRows = {100000, 1000000, 4000000};
    int variables = 8;
    std::vector<int> ks = {100, 1000};
    int newSize = 1000;
    int iterations = 10;
    int runs = 5;
    std::vector<int> factors = {2, 10};
    std::vector<int> threads = {0, 1};
    std::vector<int> smartThreads = {1, 0}; // the first is the one the others are compared with
    std::vector<int> nnThreads = {0};
    std::vector<std::string> sections = {"kmeans", "smart", "nn", "removal"};
    std::vector<int> removalRows = {20000, 50000};
    bool verbose = false;
};

// Overwrites the defaults in o with what the command line gives; a repeated option takes its last
// value. An unknown option returns false at once, with the options before it already stored.
bool parseOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so it may be called just once per option.
        // With no argument left it gives an empty string, which atoi reads as 0; for --runs the
        // lower limit then makes that 1.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--rows")
            o.rows = std::atoi(value().c_str());
        else if (arg == "--nn-rows")
            o.nnRows = bench::splitNumbers(value());
        else if (arg == "--vars")
            o.variables = std::atoi(value().c_str());
        else if (arg == "--ks")
            o.ks = bench::splitNumbers(value());
        else if (arg == "--runs")
            o.runs = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--smart-threads")
            o.smartThreads = bench::splitNumbers(value());
        else if (arg == "--nn-threads")
            o.nnThreads = bench::splitNumbers(value());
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

// The steady clock does not jump when the system time is set, so differences stay valid over long
// runs.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Records every log line with the time it came, so phases can be timed from the log.
class TimedLog : public RunControl {
public:
    explicit TimedLog(bool verbose) : m_verbose(verbose) {}
    // Tells the algorithms to carry on, so a benchmark always runs to its end.
    bool running() const override { return true; }
    void log(LogLevel, const std::string &text) override {
        // Times count from the construction of this object, so it has to be created just before
        // the work it measures.
        lines.push_back({secondsSince(m_start), text});
        if (m_verbose)
            std::printf("      %8.2f s | %s\n", lines.back().seconds, text.c_str());
    }
    /// Time of the first line starting with prefix, from index on; -1 when there is none.
    double timeOf(const std::string &prefix, std::size_t from = 0) const {
        // A line shorter than prefix simply compares unequal, so no length check is needed. The
        // same test serves the two methods below.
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
    // With timeOf this brackets a repeated phase: the time of its opening line and of its last
    // repetition. It also gives -1 when nothing matches.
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
    // The same n, variables and seed give the same rows, which lets separate sections and runs
    // compare results on equal data.
    MixtureRows(int n, int variables, std::uint64_t seed) : m_storage(variables, n) {
        constexpr int kClusters = 64;
        Random random(seed);
        // All centres lie in one flat array, cluster c starting at c * variables; with 8 variables
        // cluster 5 begins at element 40.
        std::vector<double> centres(std::size_t(kClusters) * variables);
        for (double &c : centres)
            c = 100 * random.uniform();
        for (int i = 0; i < n; ++i) {
            // The storage was created for n rows, and each one is filled in place through the
            // returned pointer.
            float *row = m_storage.appendRow();
            const double *centre = &centres[std::size_t(random.next() % kClusters) * variables];
            for (int j = 0; j < variables; ++j)
                row[j] = float(centre[j] + 3 * random.gaussian());
        }
        // Taken once all rows are appended, so the pointer table covers every one of them.
        m_rows = m_storage.rowPointers();
    }

    // Borrows the storage: the view is valid only as long as this object lives.
    FloatRows view() const { return {m_rows, m_storage.rowCount(), m_storage.variableCount()}; }

private:
    neighbours::RowStorage m_storage; // in one block
    const float *const *m_rows = nullptr;
};

// Resolves a requested thread count. With 16 available, 4 stays 4, while 0, a negative number and
// 32 all become 16. The maximum is read once, on the first call, and kept for the rest of the
// process.
int threadsFor(int requested) {
    static const int maximum = omp_get_max_threads();
    return requested >= 1 && requested < maximum ? requested : maximum;
}

// ---------------------------------------------------------------------------------------------
// Sections

/// Our k-means from newSize random rows, timed per iteration from the log.
struct KMeansRun {
    int iterations = 0;
    double perIteration = 0;
    // For the peer this holds scikit-learn's inertia, which benchKMeans compares with our
    // potential.
    double potential = 0;
};

KMeansRun runOurKMeans(const MixtureRows &rows, int k, int iterations, int threads) {
    ClusteringSettings settings;
    settings.seeding = Seeding::RandomRows;
    settings.newSize = k;
    settings.nIter = iterations;
    settings.threadCount = threads;
    TimedLog log(false);
    // Has to match the seed in startingCentres, or the peer would start from other centres than
    // this run.
    seedRandom(0);
    Clustering result;
    clusterRows(rows.view(), settings, log, result);
    KMeansRun run;
    // The iterations are counted from the log, so a run that stops before nIter is still averaged
    // over what it really did.
    run.iterations = log.countOf("  K-Means Iteration=");
    const double kmeansStart = log.timeOf("Starting k-Means");
    // Seeding lies before the starting line and is left out. If k-means starts at 0.4 s and its
    // tenth iteration is logged at 2.4 s, the result is 0.2 s. Without iterations it stays 0.
    if (run.iterations > 0)
        run.perIteration = (log.lastTimeOf("  K-Means Iteration=") - kmeansStart) / run.iterations;
    run.potential = result.potential;
    return run;
}

/// The k centres our k-means starts from, as clusterRows draws them after seedRandom(0).
std::vector<float> startingCentres(const MixtureRows &rows, int k) {
    ClusteringSettings settings;
    settings.newSize = k;
    ClusteringWork work(rows.view(), settings);
    // Seeded directly before the draw, so that no other use of the generator comes between and
    // shifts the rows chosen.
    seedRandom(0);
    seedWithRandomRows(work);
    std::vector<float> centres;
    // Appends the centres one after another without gaps, the layout that writeFloats passes on to
    // the peer.
    for (int c = 0; c < work.capacity; ++c)
        centres.insert(centres.end(), work.centres.row(c),
                       work.centres.row(c) + rows.view().variableCount);
    return centres;
}

// Writes the bare values in the machine's own byte order with no header, so the reader must be
// told the row and variable counts. If the file cannot be opened the stream is already failed, and
// the result is false.
bool writeFloats(const std::string &path, const std::vector<float> &values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(values.data()),
              std::streamsize(values.size() * sizeof(float)));
    return bool(out);
}

/// scikit-learn's Lloyd k-means through bench/kmeans_peer.py; false when it did not run.
bool runPeerKMeans(const std::string &rowsFile, const std::string &centresFile, int n,
                   int variables, int k, int threads, int iterations, const char *dtype,
                   KMeansRun &peer) {
    // scikit-learn's distances go through BLAS: Debian's OpenBLAS (its OpenMP build, on the
    // runtime scikit-learn itself uses) whatever BLAS the system's alternatives select.
    const char *openBlas = "/usr/lib/x86_64-linux-gnu/openblas-openmp";
    // Placed in front of the command, the assignment holds for that one process only. Where the
    // folder cannot be read the prefix is empty and the peer runs with the system's BLAS.
    const std::string library
        = access(openBlas, R_OK) == 0 ? std::string("LD_LIBRARY_PATH=") + openBlas + " " : "";
    // The script's arguments are positional, so their order here has to agree with the script. The
    // folder macro must expand to a string literal, as it is joined with its neighbours at compile
    // time.
    const std::string command = library + "/usr/bin/python3 " KORALITH_BENCH_DIR "/kmeans_peer.py "
                                + rowsFile + " " + centresFile + " " + std::to_string(n) + " "
                                + std::to_string(variables) + " " + std::to_string(k) + " "
                                + std::to_string(threads) + " " + std::to_string(iterations) + " "
                                + dtype;
    // Flushes our own pending output so it comes before anything the child prints.
    std::fflush(nullptr);
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    // The peer answers with three numbers on its standard output: seconds per iteration, inertia
    // and iterations. Fewer than three count as a failure.
    const int read
        = std::fscanf(pipe, "%lf %lf %d", &peer.perIteration, &peer.potential, &peer.iterations);
    // pclose stands first so that the child is waited for even when its answer could not be read.
    // Both a zero exit status and all three numbers are required.
    return pclose(pipe) == 0 && read == 3;
}

// Writes the rows once and the starting centres once per K, then for each thread count times our
// k-means and the peer on those files. A peer that fails costs only its own lines; ours are
// printed regardless.
void benchKMeans(const Options &o) {
    std::printf("\n== k-means per iteration: %d rows x %d variables, %d iterations from the same "
                "random rows (L2), beside scikit-learn KMeans(algorithm=\"lloyd\")\n",
                o.rows, o.variables, o.iterations);
    const MixtureRows rows(o.rows, o.variables, 1);
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place.
    char folder[] = "/tmp/reduction_bench_XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("  no temporary folder for the peer's input\n");
        return;
    }
    const std::string rowsFile = std::string(folder) + "/rows.f32";
    const std::string centresFile = std::string(folder) + "/centres.f32";
    std::vector<float> flat;
    flat.reserve(std::size_t(o.rows) * o.variables);
    // Joins the rows into one block, row after row, for a single write.
    for (int r = 0; r < o.rows; ++r)
        flat.insert(flat.end(), rows.view().rows[r], rows.view().rows[r] + o.variables);
    const bool written = writeFloats(rowsFile, flat);
    // Assigning an empty vector gives the memory back, which clear() would not; at 1,000,000 rows
    // of 8 floats that is 32 MB.
    flat = std::vector<float>();
    for (int k : o.ks) {
        // The same file is overwritten for each K. If the rows could not be written the centres
        // are not even drawn.
        const bool centresWritten = written && writeFloats(centresFile, startingCentres(rows, k));
        for (int requested : o.threads) {
            const int threads = threadsFor(requested);
            const KMeansRun ours = runOurKMeans(rows, k, o.iterations, threads);
            // One iteration alone searches every centre for every row, as later ones only do
            // for rows whose centre moved away from them.
            const KMeansRun fullSearch = runOurKMeans(rows, k, 1, threads);
            std::printf("  K %4d, %2d threads: ours %.4f s per iteration (%d), potential %.6g; "
                        "one iteration searching every centre %.4f s\n",
                        k, threads, ours.perIteration, ours.iterations, ours.potential,
                        fullSearch.perIteration);
            for (const char *dtype : {"float64", "float32"}) {
                KMeansRun peer;
                if (!centresWritten
                    || !runPeerKMeans(rowsFile, centresFile, o.rows, o.variables, k, threads,
                                      o.iterations, dtype, peer)) {
                    std::printf("      scikit-learn %s did not run\n", dtype);
                    continue;
                }
                // A time ratio below 1 means ours is faster: 0.02 s against 0.04 s prints 0.50. A
                // positive potential difference means our clustering is the worse one.
                std::printf("      scikit-learn %s %.4f s per iteration (%d), inertia %.6g: "
                            "ours/peer time %.2f (searching every centre %.2f), potential "
                            "%+.3f %%\n",
                            dtype, peer.perIteration, peer.iterations, peer.potential,
                            ours.perIteration / peer.perIteration,
                            fullSearch.perIteration / peer.perIteration,
                            100 * (ours.potential - peer.potential) / peer.potential);
            }
        }
    }
    // The files go first, since rmdir removes only an empty folder.
    std::remove(rowsFile.c_str());
    std::remove(centresFile.c_str());
    rmdir(folder);
}

// Takes a copy, so sorting does not disturb the caller's run order. Needs at least one value,
// which the lower limit on --runs provides. {3, 1, 2} gives 2, and {4, 1, 3, 2} gives (2 + 3) / 2
// = 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

// Repeats the same seeding for each thread count, then compares the others with the first.
// seconds[i] holds the runs made with threadCounts[i], so the two lists must grow together.
void benchSmartCenters(const Options &o) {
    std::printf("\n== Smart Centers: %d centres of %d rows x %d variables (L2, maxDistance 0.01), "
                "%d runs each\n",
                o.newSize, o.rows, o.variables, o.runs);
    const MixtureRows rows(o.rows, o.variables, 1);
    std::vector<std::vector<double>> seconds;
    std::vector<int> threadCounts;
    for (int requested : o.smartThreads) {
        const int threads = threadsFor(requested);
        threadCounts.push_back(threads);
        seconds.emplace_back();
        std::printf("  %2d threads:", threads);
        double potential = 0;
        for (int run = 0; run < o.runs; ++run) {
            ClusteringSettings settings;
            settings.seeding = Seeding::SmartCenters;
            // Leaves the k-means iterations out, so the time is that of choosing the centres.
            settings.runKMeans = false;
            settings.newSize = o.newSize;
            settings.maxDistance = 0.01;
            settings.threadCount = threads;
            TimedLog log(false);
            // Reset for each run, so all of them start from the same random state and differ only
            // in timing and threads.
            seedRandom(0);
            Clustering result;
            const Clock::time_point start = Clock::now();
            clusterRows(rows.view(), settings, log, result);
            seconds.back().push_back(secondsSince(start));
            potential = result.potential;
            std::printf(" %.3f", seconds.back().back());
        }
        std::printf(" s; median %.3f s, potential %.9g\n", median(seconds.back()), potential);
    }
    // Starts at 1 because entry 0 is the baseline; a single thread count prints no comparison.
    for (std::size_t i = 1; i < seconds.size(); ++i) {
        // Sets the worst run against the baseline's best. A slowest run of 0.5 s and a fastest
        // baseline of 2.0 s print 0.25x, and a value below 1 means that even the worst run won.
        const double slowest = *std::max_element(seconds[i].begin(), seconds[i].end());
        const double fastest = *std::min_element(seconds[0].begin(), seconds[0].end());
        std::printf("  %d against %d threads: median speed-up %.2fx; slowest run of %d threads "
                    "%.2fx the fastest of %d\n",
                    threadCounts[i], threadCounts[0], median(seconds[0]) / median(seconds[i]),
                    threadCounts[i], slowest / fastest, threadCounts[0]);
    }
}

// Times one regrouping for each row count, factor and thread count, splits the total into phases
// with the log, and at the end shows how the total grows with the rows.
void benchRegrouping(const Options &o) {
    struct Timed {
        int n, factor, threads;
        double total;
    };
    std::vector<Timed> timed;
    for (int n : o.nnRows) {
        std::printf("\n== N-by-N regrouping: %d rows x %d variables (L2, M 10, maxNeighbour 300)\n",
                    n, o.variables);
        const MixtureRows rows(n, o.variables, 2);
        for (int factor : o.factors) {
            for (int requested : o.nnThreads) {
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
                // Two log lines mark the phase borders. With them at 2 s and 7 s and a total of 9
                // s, the index took 2 s, the lists 5 s and the arc pass 2 s.
                const double indexDone = log.timeOf("Starting Distance Computations");
                const double listsDone = log.timeOf("Potential=");
                // Segments are numbered from 0, so the count is the largest number plus one. A row
                // marked -1 would add nothing.
                int segmentCount = 0;
                for (int s : segments)
                    segmentCount = std::max(segmentCount, s + 1);
                std::printf(
                    "  N %2d, %2d threads: %d complete groups, %d segments, index %.2f s, "
                    "lists %.2f s, arc pass %.2f s, total %.2f s, potential %s, peak memory "
                    "+%.1f MB\n",
                    factor, threads, groups.completeGroups, segmentCount, indexDone,
                    listsDone - indexDone, total - listsDone, total,
                    logNumber(groups.potential).c_str(), memory.megabytes());
                timed.push_back({n, factor, threads, total});
            }
        }
    }
    // Growth from one row count to the next, against n log n.
    for (std::size_t i = 0; i < timed.size(); ++i) {
        // Looks back only at earlier measurements, so the row counts have to be given in ascending
        // order for a growth line to appear.
        for (std::size_t j = 0; j < i; ++j) {
            const Timed &a = timed[j];
            const Timed &b = timed[i];
            // Only runs that differ in nothing but the row count are comparable, and a must be the
            // smaller one.
            if (a.factor != b.factor || a.threads != b.threads || a.n >= b.n)
                continue;
            bool nextSmaller = true; // only neighbouring row counts
            // Drops the pair if a third run with the same settings lies strictly between. For
            // 100000, 1000000 and 4000000 rows this leaves 1000000/100000 and 4000000/1000000, but
            // not 4000000/100000.
            for (const Timed &c : timed)
                nextSmaller = nextSmaller
                              && !(c.factor == a.factor && c.threads == a.threads && c.n > a.n
                                   && c.n < b.n);
            if (!nextSmaller)
                continue;
            // The base of the logarithm cancels out. From 100000 to 1000000 rows the factor is 10
            // x 6/5 = 12.0, so a measured growth near that matches n log n.
            const double nLogN
                = (double(b.n) * std::log(double(b.n))) / (double(a.n) * std::log(double(a.n)));
            std::printf("  N %2d, %2d threads: %d/%d rows %.1fx the time (n log n: %.1fx)\n",
                        b.factor, b.threads, b.n, a.n, b.total / a.total, nLogN);
        }
    }
}

// Runs the same arcs through two equal indexes that differ only in how they remove rows, then
// checks that both form the same groups.
void benchRemoval(const Options &o) {
    std::printf(
        "\n== Arc pass with removal by skipping vs by moving entries (N 10, M 10, 1 thread)\n");
    for (int n : o.removalRows) {
        const MixtureRows rows(n, o.variables, 3);
        // Reseeds before building, so both indexes are made from the same random state and start
        // out equal.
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
        // The lists are computed once, on one index, and both passes below use the arcs made from
        // them, so only the removal differs.
        neighbours::computeNeighbourLists(inPlace, settings, log, lists);
        const ArcArray arcs = arcsFromLists(lists);
        // Copies the counts out, which must happen before the lists are freed on the next line;
        // the arcs are taken from them before that too.
        const CheckedVector<unsigned char> budgets(lists.counts, lists.counts + n);
        neighbours::freeNeighbourLists(lists);

        // Switched on for this index alone and before its first removal; the other keeps the
        // default of moving entries.
        inPlace.keepRemovedRowsInPlace();
        JoinedGroups fast, literal;
        Clock::time_point start = Clock::now();
        joinAlongArcs(n, arcs, budgets, inPlace, 10, true, 1, log, fast);
        const double skippingSeconds = secondsSince(start);
        start = Clock::now();
        joinAlongArcs(n, arcs, budgets, compacting, 10, true, 1, log, literal);
        const double movingSeconds = secondsSince(start);
        // Both the parents and the exact potential must agree. Equality of the floating-point sums
        // is a fair demand because both passes use one thread and the same arcs.
        std::printf("  %8d rows: skipping %.3f s, moving %.3f s, same groups: %s\n", n,
                    skippingSeconds, movingSeconds,
                    fast.parents == literal.parents && fast.potential == literal.potential ? "yes"
                                                                                           : "NO");
    }
}

} // namespace

// Returns 2 for options it cannot read and 0 otherwise, also when the scikit-learn peer did not
// run.
int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: see the head of bench/reduction_bench.cpp\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows up at once when piped to a file
    // Being the first call of threadsFor, this also fixes the maximum before any section has run.
    std::printf("reduction_bench: %d threads available\n", threadsFor(0));
    // The sections run in this order, whatever order --sections names them in, and each builds its
    // own rows.
    if (bench::wanted(options.sections, "kmeans"))
        benchKMeans(options);
    if (bench::wanted(options.sections, "smart"))
        benchSmartCenters(options);
    if (bench::wanted(options.sections, "nn"))
        benchRegrouping(options);
    if (bench::wanted(options.sections, "removal"))
        benchRemoval(options);
    return 0;
}
