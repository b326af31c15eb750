// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN search methods side by side with their peers, on the same rows, k and threads: time of
// build + search of every row, recall on sampled rows against their exact neighbours, and the
// memory each adds.
//
//   knn_methods_bench [--sections grid,wide2d,million,mixtures,endtoend] [--data uniform,clustered]
//                     [--dims 2,3,...] [--rows N] [--methods 0,1] [--peers exact|graph|all|NAMES]
//                     [--threads T] [--sample S] [--k K] [--timeout SECONDS] [--python PATH]
//                     [--dir DIR]
//
// Sections (each for every --data): grid, 200,000 rows of 2, 3, 4, 8, 16, 32 and 64 variables;
// wide2d, 300,000 rows of 2; million, 1,000,000 rows of 3, 8 and 16; mixtures, the two mixtures
// at 200,000 rows of 8 and 16 (no peer has them: only the methods, and the goal's 20 s);
// endtoend, koralith-run KNN with searchMethod=1 on a CSV file of 1,000,000 uniform rows of 3
// (--rows to change) against csv_peers.py's pandas + cKDTree + to_csv script. Peers:
// "exact" (the default) nanoflann (linked here), cKDTree, faiss IndexFlatL2 and scikit-learn's
// brute force; "graph" faiss IndexHNSWFlat, hnswlib and pynndescent; a list of names picks them
// one by one. The Python peers run bench/knn_peers.py with Debian's /usr/bin/python3. Every
// measurement runs in a child process of its own, killed after --timeout seconds (300). Pin the
// run with taskset: the threads default to the processors it may use, and the children inherit
// them. Data: uniform in [0, 1), or 64 Gaussian clusters of unequal size and spread.
#include "bench/support/bench_random.h"
#include "bench/support/options.h"
#include "bench/support/peak_memory.h"
#include "neighbours/core/distance.h"
#include "neighbours/core/exact_search.h"
#include "neighbours/core/nearest_slots.h"
#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/neighbour_lists.h"
#include "neighbours/core/row_storage.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"

#include <nanoflann.hpp>
#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace neighbours;

namespace {

// ---------------------------------------------------------------------------------------------
// Options and cases

struct Options {
    std::vector<std::string> sections = {"grid", "wide2d", "million", "mixtures", "endtoend"};
    std::vector<std::string> data = {"uniform", "clustered"};
    std::vector<int> dims; // empty: every case's
    int rows = 0;          // 0: every case's own
    std::vector<int> methods = {0, 1};
    std::vector<std::string> peers = {"exact"};
    int threads = 0; // 0: the processors the process may use
    int sample = 1000;
    int k = 10;
    int timeout = 300;
    std::string python = "/usr/bin/python3";
    std::string dir = "/tmp";
    // A child's measurement: what, and the case (the rows are drawn again, the truth read).
    std::string measure;
    std::string caseData;
    int caseRows = 0;
    int caseDims = 0;
    int caseDefinition = 0;
};

// Parses the command line into o and returns false for an unknown argument, a malformed --case or
// an out-of-range number, which main() turns into the usage message. An option given last without
// its value gets an empty string, which atoi reads as 0. A trailing --k is therefore rejected
// below, while a trailing --rows means the cases' own sizes.
bool parseOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference and steps it, so the loop does not take an option's value for
        // the next option.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--sections")
            o.sections = bench::splitList(value());
        else if (arg == "--data")
            o.data = bench::splitList(value());
        else if (arg == "--dims")
            o.dims = bench::splitNumbers(value());
        else if (arg == "--rows")
            o.rows = std::atoi(value().c_str());
        else if (arg == "--methods")
            o.methods = bench::splitNumbers(value());
        else if (arg == "--peers")
            o.peers = bench::splitList(value());
        else if (arg == "--threads")
            o.threads = std::atoi(value().c_str());
        else if (arg == "--sample")
            o.sample = std::atoi(value().c_str());
        else if (arg == "--k")
            o.k = std::atoi(value().c_str());
        else if (arg == "--timeout")
            o.timeout = std::atoi(value().c_str());
        else if (arg == "--python")
            o.python = value();
        else if (arg == "--dir")
            o.dir = value();
        else if (arg == "--measure")
            o.measure = value();
        else if (arg == "--case") {
            // The form measured() writes: data, rows, variables, definition, as in
            // "uniform,200000,8,0".
            const std::vector<std::string> parts = bench::splitList(value());
            if (parts.size() != 4)
                return false;
            o.caseData = parts[0];
            o.caseRows = std::atoi(parts[1].c_str());
            o.caseDims = std::atoi(parts[2].c_str());
            o.caseDefinition = std::atoi(parts[3].c_str());
        } else
            return false;
    }
    // Without these lower bounds recallOf() could divide by zero and the timeout command could get
    // a limit of 0, which it takes as no limit at all.
    return o.sample > 0 && o.k > 0 && o.k < 256 && o.timeout > 0;
}

// One data set to measure. Data, dims and definition also travel to the child process, which
// rebuilds the rows from them, so a new field that affects the rows must be added to --case as
// well.
struct Case {
    std::string data;
    int n;
    int dims;
    int definition;
};

// Expands the sections into cases for each kind of data. A positive --rows replaces the size in
// all of them, so with --rows 1000 grid and wide2d both yield a case of 1,000 rows of 2; repeated
// cases are kept and measured again.
std::vector<Case> casesOf(const Options &o) {
    std::vector<Case> cases;
    auto add = [&](const std::string &data, int n, int dims, int definition) {
        // An empty --dims lets all of a section's dimensions through; otherwise it only filters,
        // and cannot add a dimension the section does not list.
        if (!o.dims.empty() && std::find(o.dims.begin(), o.dims.end(), dims) == o.dims.end())
            return;
        cases.push_back({data, o.rows > 0 ? o.rows : n, dims, definition});
    };
    for (const std::string &data : o.data) {
        if (bench::wanted(o.sections, "grid"))
            for (int d : {2, 3, 4, 8, 16, 32, 64})
                add(data, 200000, d, 0);
        if (bench::wanted(o.sections, "wide2d"))
            add(data, 300000, 2, 0);
        if (bench::wanted(o.sections, "million"))
            for (int d : {3, 8, 16})
                add(data, 1000000, d, 0);
        if (bench::wanted(o.sections, "mixtures"))
            for (int definition : {2, 3})
                for (int d : {8, 16})
                    add(data, 200000, d, definition);
    }
    return cases;
}

// Indexed directly by the number given to Distance::ofDefinition, with no range check: the order
// of the names must follow those numbers. casesOf() produces 0, 2 and 3.
const char *distanceName(int definition) {
    static const char *names[]
        = {"\"L2\"", "\"L1\"", "0.9 L_inf + 0.1 L_1", "0.95 L_inf + 0.05 L_1", "Earth"};
    return names[definition];
}

// A steady clock, so an adjustment of the system time during a run cannot distort a measurement.
// Only differences between two calls mean anything.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Reads the affinity mask instead of the machine's processor count, so a run under "taskset -c
// 0-7" gets 8. If the mask cannot be read the answer is 1.
int pinnedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// ---------------------------------------------------------------------------------------------
// Data

struct Rows {
    // Appends all n rows first and takes the pointer table afterwards, so that the table covers
    // them all. The rows have no useful content until makeRows() fills them.
    Rows(int n, int nVariables) : count(n), variables(nVariables), storage(nVariables, n) {
        for (int i = 0; i < n; ++i)
            storage.appendRow();
        pointers = storage.rowPointers();
    }
    float *row(int i) { return storage.row(i); }
    // Reads go through the pointer table, the same one handed to the search methods; the overload
    // above goes to the storage and is the one for writing.
    const float *row(int i) const { return pointers[i]; }
    RowSet set() const { return {variables, count, pointers}; }

    int count, variables;
    RowStorage storage;
    const float *const *pointers;
};

// Draws the case's rows from a fixed seed, so the parent and its children get identical rows
// without passing them on. The truth computed in the parent is valid in a child only because of
// this: the draws must depend on nothing but the case. Any data name other than "uniform" gives
// the clusters.
Rows makeRows(const Case &c) {
    Rows rows(c.n, c.dims);
    // 8 variables give seed 8001 for uniform rows and 8002 for clusters. The row count is not part
    // of the seed.
    bench::Random random(std::uint64_t(c.dims) * 1000 + (c.data == "uniform" ? 1 : 2));
    if (c.data == "uniform") {
        for (int i = 0; i < c.n; ++i)
            for (int v = 0; v < c.dims; ++v)
                rows.row(i)[v] = float(random.uniform());
        return rows;
    }
    constexpr int kClusters = 64;
    // Centres lie in [0, 10) on each variable, spreads in [0.3, 1) and weights in [0.2, 1.2), so
    // the largest cluster expects at most about six times the rows of the smallest.
    std::vector<double> centres(std::size_t(kClusters) * c.dims), spread(kClusters),
        weight(kClusters);
    double total = 0;
    for (int k = 0; k < kClusters; ++k) {
        for (int v = 0; v < c.dims; ++v)
            centres[std::size_t(k) * c.dims + v] = 10 * random.uniform();
        spread[k] = 0.3 + 0.7 * random.uniform();
        total += weight[k] = 0.2 + random.uniform();
    }
    for (int i = 0; i < c.n; ++i) {
        // Picks a cluster in proportion to its weight by walking along the weights. With weights
        // 0.5, 1.0, 0.7 and a pick of 1.2, the first step leaves 0.7, which is below 1.0, so
        // cluster 1 is chosen.
        double pick = random.uniform() * total;
        int k = 0;
        // The bound on k stops at the last cluster even if rounding leaves pick slightly above
        // what remains.
        while (k + 1 < kClusters && pick >= weight[k])
            pick -= weight[k++];
        // One spread for all variables but a separate Gaussian draw for each, so the clusters are
        // round.
        for (int v = 0; v < c.dims; ++v)
            rows.row(i)[v]
                = float(centres[std::size_t(k) * c.dims + v] + spread[k] * random.gaussian());
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Ground truth on sampled rows, by a linear scan sorted by (distance, row)

struct Truth {
    // All vectors run in the order of the sample. Entry s owns the range from s * k up to (s + 1)
    // * k in rows and values, so with k 10 the neighbours of the fourth sampled row start at 30.
    std::vector<int> sample;
    std::vector<int> counts;
    std::vector<int> rows;      // sample x k
    std::vector<double> values; // sample x k, the function's values
    std::vector<double> kth;    // each sampled row's k-th value
};

// Finds the exact neighbours of the sampled rows by offering every other row to a NearestSlots of
// size k. The cost is sample x rows distances, which is why only a sample is checked. It serves as
// the reference for both recallOf() and the bit-for-bit comparison in exactSearch().
Truth truthOf(const Rows &rows, const Distance &f, int sampleCount, int k) {
    Truth truth;
    bench::Random random(99);
    // Draws with replacement: a row may appear twice and then simply counts twice in the recall. A
    // table smaller than the sample size lowers the number of draws to its row count.
    for (int s = 0; s < std::min(sampleCount, rows.count); ++s)
        truth.sample.push_back(int(random.uniform() * rows.count));
    const std::size_t count = truth.sample.size();
    // Sized before the parallel loop, so each iteration writes to its own entries and no vector
    // reallocates under another thread.
    truth.counts.resize(count);
    truth.rows.resize(count * std::size_t(k));
    truth.values.resize(count * std::size_t(k));
    truth.kth.resize(count);
#pragma omp parallel for schedule(dynamic, 4) num_threads(omp_get_num_procs())
    for (std::size_t s = 0; s < count; ++s) {
        const int r = truth.sample[s];
        // The slots work directly in this sample's part of the truth, so nothing has to be copied
        // out afterwards.
        NearestSlots slots(k, &truth.values[s * std::size_t(k)], &truth.rows[s * std::size_t(k)]);
        for (int x = 0; x < rows.count; ++x)
            if (x != r)
                slots.offer(f(rows.variables, rows.row(x), rows.row(r)), x);
        // Can be below k: a table of 5 rows offers only 4 candidates to each sampled row, whatever
        // k is.
        truth.counts[s] = slots.count();
        truth.kth[s] = slots.bound();
    }
    return truth;
}

// Share of the found neighbours of the sampled rows no farther than the true k-th (ties count).
template <class NeighbourOf>
double recallOf(const Rows &rows, const Distance &f, const Truth &truth, int k,
                NeighbourOf neighbourOf) {
    // neighbourOf(r, j) gives the j-th neighbour found for row r, or -1 where there is none.
    // Judging by distance rather than by row number means that a method which picks another row at
    // the same k-th distance is not penalised.
    long hits = 0;
    for (std::size_t s = 0; s < truth.sample.size(); ++s) {
        const int r = truth.sample[s];
        for (int j = 0; j < k; ++j) {
            const int x = neighbourOf(r, j);
            // The row itself is refused, since its zero distance would otherwise count as a hit.
            // The comparison has no tolerance: it relies on calling f with its arguments in the
            // same order as truthOf() did, so that the same pair gives the same value.
            if (x >= 0 && x != r && f(rows.variables, rows.row(x), rows.row(r)) <= truth.kth[s])
                ++hits;
        }
    }
    // Divides by all k places, so missing neighbours lower the recall just as wrong ones do: 9
    // good ones out of k 10 give 0.9 for that row.
    return double(hits) / (double(truth.sample.size()) * k);
}

// ---------------------------------------------------------------------------------------------
// Measurements, each in a child process

struct Figures {
    // Negative seconds mark a measurement that gave no figures; printRow() and the search for the
    // fastest peer both test for that.
    double seconds = 0;
    double addedMb = 0;
    double recall = 0;
    int exact = -1;     // method 1: whether the sampled rows' lists equal the truth bit for bit
    int structure = -1; // method 1: the structure it chose
    // The size goes with the %47 widths in the sscanf calls, which leave one byte for the
    // terminator; change them together.
    char note[48] = "";
};

// Lets a search run to its end and drops its messages. In a child this matters for the output too,
// because the parent parses the first line on standard output.
class QuietRun : public RunControl {
public:
    bool running() const override { return true; }
    void log(LogLevel, const std::string &) override {}
};

struct Context {
    // The context only refers to these objects, so whoever builds it must keep them alive for as
    // long as a measurement uses it.
    const Options &options;
    const Case &c;
    const Rows &rows;
    const Distance &f;
    const Truth &truth;
    int threads;
    // Files for the Python peers. runCase() fills them in; measureHere() leaves them empty, as the
    // methods and nanoflann work from memory.
    std::string rowsFile, sampleFile, kthFile;
};

// Turns the places past a row's count into -1, so lists shorter than k are never read beyond their
// end.
double listsRecall(const Context &x, const NeighbourLists &lists) {
    return recallOf(x.rows, x.f, x.truth, x.options.k, [&](int r, int j) {
        return j < lists.counts[r] ? lists.neighbours[r][j] : -1;
    });
}

// Times building the index and searching it as one figure. Time and memory are both read before
// the recall is computed, so the check adds to neither.
Figures projectionIndex(const Context &x) {
    Figures figures;
    bench::PeakMemory memory;
    const double start = seconds();
    // Fixes the random state before the index is built, so that repeated runs start from the same
    // seed.
    seedRandom(0);
    NeighbourIndex index(x.rows.variables, x.rows.count, x.rows.pointers, 1, 30000, x.f, 0.9,
                         nullptr, x.threads);
    NeighbourListSettings settings;
    settings.k = x.options.k;
    settings.threadCount = x.threads;
    QuietRun run;
    NeighbourLists lists;
    computeNeighbourLists(index, settings, run, lists);
    figures.seconds = seconds() - start;
    figures.addedMb = memory.megabytes();
    figures.recall = listsRecall(x, lists);
    // The 100.0 forces a floating-point division and the max avoids dividing by zero: 1,000
    // limited rows of 200,000 searched print as 0.5%.
    std::snprintf(figures.note, sizeof figures.note, "%.1f%% at the candidate limit",
                  100.0 * lists.rowsAtCandidateLimit / std::max(lists.searchedRows, 1));
    // The lists are released here by hand, so this has to follow the recall and the note, which
    // both read them.
    freeNeighbourLists(lists);
    return figures;
}

// Measures the exact search in the same way as projectionIndex(), then compares its lists with the
// truth for the sampled rows. The result is stricter than the recall: row numbers, their order and
// the distances must all agree.
Figures exactSearch(const Context &x) {
    Figures figures;
    bench::PeakMemory memory;
    const double start = seconds();
    NeighbourListSettings settings;
    settings.k = x.options.k;
    settings.threadCount = x.threads;
    QuietRun run;
    NeighbourLists lists;
    figures.structure = int(computeExactNeighbourLists(x.rows.set(), x.f, settings, run, lists));
    figures.seconds = seconds() - start;
    figures.addedMb = memory.megabytes();
    figures.recall = listsRecall(x, lists);
    // The written distances against the function's own, square roots for "L2".
    bool same = true;
    const int k = x.options.k;
    // Stops at the first difference, since one is enough to settle the answer.
    for (std::size_t s = 0; s < x.truth.sample.size() && same; ++s) {
        const int r = x.truth.sample[s];
        // The counts are compared first, so the inner loop only reads places that are filled on
        // both sides.
        same = lists.counts[r] == x.truth.counts[s];
        for (int j = 0; same && j < lists.counts[r]; ++j) {
            const double value = x.truth.values[s * std::size_t(k) + std::size_t(j)];
            // Plain equality on purpose of the bit-for-bit claim. The truth holds the function's
            // raw value, so where the lists carry square roots a truth value of 9 has to meet a
            // written 3.
            same = lists.neighbours[r][j] == x.truth.rows[s * std::size_t(k) + std::size_t(j)]
                   && lists.distances[r][j] == (x.f.writesSquareRoot() ? std::sqrt(value) : value);
        }
    }
    figures.exact = same ? 1 : 0;
    std::snprintf(figures.note, sizeof figures.note, "%.0f distances a row",
                  double(lists.distanceEvaluations) / std::max(lists.searchedRows, 1));
    freeNeighbourLists(lists);
    return figures;
}

// The methods of the operator's searchMethod, by their number.
struct Method {
    // The number is what --methods selects and what the parent passes to the child as --measure,
    // where measureHere() looks it up again.
    int number;
    const char *name;
    Figures (*run)(const Context &);
};
const Method kMethods[] = {
    {0, "method 0, projection index (defaults)", projectionIndex},
    {1, "method 1, exact", exactSearch},
};

// The interface nanoflann asks of a data set. It reads the rows in place through the pointer
// table, so the tree's added memory contains no copy of them made here.
struct RowsAdaptor {
    const Rows &rows;
    std::size_t kdtree_get_point_count() const { return std::size_t(rows.count); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const { return rows.pointers[i][dim]; }
    // Returning false tells nanoflann to compute the bounding box itself.
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
};

// nanoflann's kd-tree (leaves of 10), built on one thread, queried on all.
Figures nanoflannPeer(const Context &x) {
    using Tree
        = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, RowsAdaptor>,
                                              RowsAdaptor, -1, int>;
    Figures figures;
    const int k = x.options.k;
    RowsAdaptor adaptor{x.rows};
    bench::PeakMemory memory;
    const double start = seconds();
    Tree tree(x.rows.variables, adaptor, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    // Places that stay -1 are counted as misses by recallOf().
    std::vector<int> found(std::size_t(x.rows.count) * std::size_t(k), -1);
#pragma omp parallel num_threads(x.threads)
    {
        // Buffers for each thread, reused over its rows. They hold one more than k because a
        // queried row is itself in the tree and normally comes back as its own nearest neighbour.
        std::vector<int> indices(std::size_t(k) + 1);
        std::vector<float> distances(std::size_t(k) + 1);
#pragma omp for schedule(dynamic, 1024)
        for (int r = 0; r < x.rows.count; ++r) {
            const std::size_t got = tree.knnSearch(x.rows.row(r), std::size_t(k) + 1,
                                                   indices.data(), distances.data());
            // Drops the row itself and keeps the first k others. For row 7 and k 2, results 7, 3,
            // 9 give 3, 9. If duplicates of the row crowd it out of the results, as in 3, 9, 4,
            // the limit on out still keeps just 3, 9.
            int out = 0;
            for (std::size_t j = 0; j < got && out < k; ++j)
                if (indices[j] != r)
                    found[std::size_t(r) * k + std::size_t(out++)] = indices[j];
        }
    }
    figures.seconds = seconds() - start;
    figures.addedMb = memory.megabytes();
    figures.recall = recallOf(x.rows, x.f, x.truth, k,
                              [&](int r, int j) { return found[std::size_t(r) * k + j]; });
    return figures;
}

// A peer of bench/knn_peers.py: the time and memory it reports, the recall of what it found.
Figures pythonPeer(const Context &x, const std::string &peer) {
    // The peer reads the rows from a file, writes its neighbours for the sampled rows to another
    // and prints one line with its seconds, megabytes and an optional note. The recall is computed
    // here, with the same function as for the other methods.
    Figures figures;
    const std::string out = x.options.dir + "/knn_methods_found.i32";
    char command[2048];
    // The script takes its arguments by position, so their order here is part of the agreement
    // with knn_peers.py.
    std::snprintf(command, sizeof command,
                  "timeout %d %s %s/knn_peers.py %s %s %d %d %d %d %s %s %s", x.options.timeout,
                  x.options.python.c_str(), KORALITH_BENCH_DIR, peer.c_str(), x.rowsFile.c_str(),
                  x.rows.count, x.rows.variables, x.options.k, x.threads, x.sampleFile.c_str(),
                  out.c_str(), x.kthFile.c_str());
    FILE *pipe = popen(command, "r");
    char line[256] = "";
    const bool read = pipe && std::fgets(line, sizeof line, pipe);
    // Waits for the process and collects its status. A peer killed by timeout gives a nonzero one,
    // so even a line printed before that is discarded.
    const int status = pipe ? pclose(pipe) : -1;
    if (!read || status != 0) {
        figures.seconds = -1;
        return figures;
    }
    char note[48] = "";
    // Two numbers are enough, as the note may be missing. It is read up to the first blank, so a
    // peer's note has to be a single word.
    if (std::sscanf(line, "%lf %lf %47s", &figures.seconds, &figures.addedMb, note) < 2) {
        figures.seconds = -1;
        return figures;
    }
    std::snprintf(figures.note, sizeof figures.note, "%s", note);
    const int k = x.options.k;
    // One group of k row numbers for each sampled row, in the order of the sample file. Starting
    // from -1 makes a file that is too short count as misses.
    std::vector<int> found(x.truth.sample.size() * std::size_t(k), -1);
    std::ifstream in(out, std::ios::binary);
    in.read(reinterpret_cast<char *>(found.data()), std::streamsize(found.size() * sizeof(int)));
    // recallOf() asks by row number while the file is ordered by sample, so this maps one to the
    // other: for a sample of 40, 7, place[40] is 0 and place[7] is 1. A row sampled twice keeps
    // its later position.
    std::vector<int> place(std::size_t(x.rows.count), -1);
    for (std::size_t s = 0; s < x.truth.sample.size(); ++s)
        place[std::size_t(x.truth.sample[s])] = int(s);
    figures.recall = recallOf(x.rows, x.f, x.truth, k, [&](int r, int j) {
        return found[std::size_t(place[std::size_t(r)]) * k + j];
    });
    return figures;
}

// The set decides which group name in --peers selects a peer and whether its time counts towards
// the speed goal: only exact peers do.
enum class PeerSet { Exact, Graph };
struct Peer {
    // The name is matched against --peers and passed on to the process that measures; the python
    // flag decides whether that is knn_peers.py or this program.
    const char *name;
    const char *shown;
    PeerSet set;
    bool python;
};
// Also the order in which the peers run and print. The name "nanoflann" must stay equal to the one
// measureHere() tests for.
const Peer kPeers[] = {
    {"nanoflann", "nanoflann kd-tree (exact)", PeerSet::Exact, false},
    {"ckdtree", "scipy cKDTree (exact)", PeerSet::Exact, true},
    {"faiss-flat", "faiss IndexFlatL2 (exact)", PeerSet::Exact, true},
    {"sklearn-brute", "scikit-learn brute force (exact)", PeerSet::Exact, true},
    {"faiss-hnsw", "faiss IndexHNSWFlat", PeerSet::Graph, true},
    {"hnswlib", "hnswlib", PeerSet::Graph, true},
    {"pynndescent", "pynndescent", PeerSet::Graph, true},
};

bool peerWanted(const Options &o, const Peer &peer) {
    return bench::wanted(o.peers, "all") || bench::wanted(o.peers, peer.name)
           || (peer.set == PeerSet::Exact && bench::wanted(o.peers, "exact"))
           || (peer.set == PeerSet::Graph && bench::wanted(o.peers, "graph"));
}

// The sampled rows and their truth, for the processes that measure.
template <class T> void writeVector(const std::string &path, const std::vector<T> &values) {
    // Raw elements without a header: the reader has to know the type, and derives the count from
    // the file size.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(values.data()),
              std::streamsize(values.size() * sizeof(T)));
}

template <class T> std::vector<T> readVector(const std::string &path) {
    // Opened at the end, so tellg() gives the size: 8,000 bytes of doubles make 1,000 values. A
    // file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<T> values(in ? std::size_t(in.tellg()) / sizeof(T) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char *>(values.data()), std::streamsize(values.size() * sizeof(T)));
    return values;
}

// The names are fixed, so each case overwrites the files of the one before. This works because
// runCase() waits for all its measurements before the next case begins.
void writeTruth(const std::string &dir, const Truth &truth) {
    writeVector(dir + "/knn_methods_sample.i32", truth.sample);
    writeVector(dir + "/knn_methods_counts.i32", truth.counts);
    writeVector(dir + "/knn_methods_truth.i32", truth.rows);
    writeVector(dir + "/knn_methods_values.f64", truth.values);
    writeVector(dir + "/knn_methods_kth.f64", truth.kth);
}

// The names and element types must match writeTruth() one for one.
Truth readTruth(const std::string &dir) {
    Truth truth;
    truth.sample = readVector<int>(dir + "/knn_methods_sample.i32");
    truth.counts = readVector<int>(dir + "/knn_methods_counts.i32");
    truth.rows = readVector<int>(dir + "/knn_methods_truth.i32");
    truth.values = readVector<double>(dir + "/knn_methods_values.f64");
    truth.kth = readVector<double>(dir + "/knn_methods_kth.f64");
    return truth;
}

// The measurement `what` (a method's number, or "nanoflann") of the case, in a process of its
// own: this program again, which draws the same rows, reads the truth and prints the figures.
Figures measured(const Options &o, const Case &c, const std::string &what, int threads) {
    Figures figures;
    char command[2048];
    // The path uses this process's number because /proc/self would mean whichever process resolves
    // it, here the timeout command started by the shell. The sample size is not passed: the child
    // takes it from the truth files.
    std::snprintf(command, sizeof command,
                  "timeout %d /proc/%d/exe --measure %s --case %s,%d,%d,%d --k %d --threads %d "
                  "--dir %s",
                  o.timeout, int(getpid()), what.c_str(), c.data.c_str(), c.n, c.dims, c.definition,
                  o.k, threads, o.dir.c_str());
    FILE *pipe = popen(command, "r");
    char line[256] = "";
    const bool read = pipe && std::fgets(line, sizeof line, pipe);
    const int status = pipe ? pclose(pipe) : -1;
    // Five fields are required; the note comes sixth and may be empty. It is read to the end of
    // the line because the methods' notes contain spaces. A failed or killed child never gets as
    // far as being parsed.
    if (!read || status != 0
        || std::sscanf(line, "%lf %lf %lf %d %d %47[^\n]", &figures.seconds, &figures.addedMb,
                       &figures.recall, &figures.exact, &figures.structure, figures.note)
               < 5)
        figures.seconds = -1;
    return figures;
}

// The child's side of measured().
int measureHere(const Options &o) {
    const Case c{o.caseData, o.caseRows, o.caseDims, o.caseDefinition};
    const Rows rows = makeRows(c);
    const Distance f = Distance::ofDefinition(c.definition);
    const Truth truth = readTruth(o.dir);
    const Context x{o, c, rows, f, truth, o.threads, "", "", ""};
    Figures figures;
    if (o.measure == "nanoflann") {
        figures = nanoflannPeer(x);
    } else {
        // Anything but "nanoflann" is taken as a method number; one that is not in the table ends
        // with status 2, which the parent treats as a failed measurement.
        const int number = std::atoi(o.measure.c_str());
        const Method *method = std::find_if(std::begin(kMethods), std::end(kMethods),
                                            [&](const Method &m) { return m.number == number; });
        if (method == std::end(kMethods))
            return 2;
        figures = method->run(x);
    }
    // The order is the one measured() scans, with the note last because it can contain spaces. Six
    // decimals keep a single miss visible: with 1,000 samples and k 10 it gives 0.999900, not 1.
    std::printf("%.6f %.3f %.6f %d %d %s\n", figures.seconds, figures.addedMb, figures.recall,
                figures.exact, figures.structure, figures.note);
    return 0;
}

// Expects a value that computeExactNeighbourLists() returned. The switch has no default, so a
// compiler that checks enums can point out a structure added later.
const char *structureName(int structure) {
    switch (ExactStructure(structure)) {
    case ExactStructure::Tree:
        return "kd-tree";
    case ExactStructure::BruteForce:
        return "brute force";
    case ExactStructure::MatrixProduct:
        return "matrix product";
    case ExactStructure::Measured:
        break;
    }
    return "";
}

void printRow(const char *name, const Figures &f, const Options &o) {
    // Covers a measurement that ran out of time as well as one that ended with an error.
    if (f.seconds < 0) {
        std::printf("  %-40s  did not finish within %d s\n", name, o.timeout);
        return;
    }
    std::printf("  %-40s %9.3f s  recall %.4f  +%7.1f MB", name, f.seconds, f.recall, f.addedMb);
    // Only exactSearch() sets the structure, so the other methods and the peers print nothing
    // here.
    if (f.structure >= 0)
        std::printf("  %s, lists %s the exact ones", structureName(f.structure),
                    f.exact == 1 ? "bit for bit" : "NOT");
    if (f.note[0])
        std::printf("  %s", f.note);
    std::printf("\n");
    // Shows each row as soon as it is measured, even when the output goes to a file or a pipe.
    std::fflush(stdout);
}

// Runs one case: draws the rows, computes the truth, leaves both in files for the other processes,
// then measures the chosen methods and peers one after another so that they do not compete for the
// processors. The goals are judged at the end from the collected figures.
void runCase(const Options &o, const Case &c, int threads) {
    std::printf("\n== %s, %d rows x %d, %s, k %d, %d threads\n", c.data.c_str(), c.n, c.dims,
                distanceName(c.definition), o.k, threads);
    std::fflush(stdout);
    const Rows rows = makeRows(c);
    const Distance f = Distance::ofDefinition(c.definition);
    double start = seconds();
    const Truth truth = truthOf(rows, f, o.sample, o.k);
    std::printf("  (truth of %zu sampled rows by a linear scan: %.1f s on every core)\n",
                truth.sample.size(), seconds() - start);

    // Has to come before the first call of measured(), whose child reads these files.
    writeTruth(o.dir, truth);
    const Context x{o,
                    c,
                    rows,
                    f,
                    truth,
                    threads,
                    o.dir + "/knn_methods_rows.f32",
                    o.dir + "/knn_methods_sample.i32",
                    o.dir + "/knn_methods_kth.f64"};
    const bool l2 = c.definition == 0;
    if (l2) {
        // Packs the rows one after another without padding, the layout of the file the Python
        // peers get: with 3 variables row 5 starts at element 15. Other distances skip this, since
        // no peer runs for them.
        std::vector<float> packed(std::size_t(rows.count) * std::size_t(rows.variables));
        for (int i = 0; i < rows.count; ++i)
            std::copy_n(rows.row(i), rows.variables, &packed[std::size_t(i) * rows.variables]);
        writeVector(x.rowsFile, packed);
    }

    // Keeps structure -1 if method 1 is not selected or fails, which is how the goals below know
    // there is nothing to judge.
    Figures exact;
    for (const Method &method : kMethods) {
        if (std::find(o.methods.begin(), o.methods.end(), method.number) == o.methods.end())
            continue;
        const Figures figures = measured(o, c, std::to_string(method.number), threads);
        printRow(method.name, figures, o);
        if (method.number == 1)
            exact = figures;
    }
    // The peers measure "L2" only.
    double fastest = -1;
    const char *fastestName = "";
    for (const Peer &peer : kPeers) {
        if (!l2 || !peerWanted(o, peer))
            continue;
        const Figures figures
            = peer.python ? pythonPeer(x, peer.name) : measured(o, c, peer.name, threads);
        printRow(peer.shown, figures, o);
        // Graph peers are printed but never become the fastest, as they may trade recall for
        // speed.
        if (peer.set == PeerSet::Exact && figures.seconds >= 0
            && (fastest < 0 || figures.seconds < fastest)) {
            fastest = figures.seconds;
            fastestName = peer.name;
        }
    }
    if (exact.structure < 0)
        return;
    // Comparing with 1.0 exactly is sound here: if all places are hits the quotient is exactly 1,
    // and it survives being printed and read back.
    const bool isExact = exact.recall == 1.0 && exact.exact == 1;
    std::printf("  goal: method 1 exact (recall 1, lists bit for bit): %s\n",
                isExact ? "met" : "NOT met");
    if (fastest > 0 && exact.seconds >= 0) {
        // For example 1.2 s against 3.0 s is 0.40 x, which meets the limit of 0.5 for up to 8
        // variables. Above 8 it is enough not to be slower than the peer.
        const double ratio = exact.seconds / fastest;
        const double limit = c.dims <= 8 ? 0.5 : 1.0;
        std::printf("  goal: method 1 %.3f s at most %.1f x the fastest exact peer (%s %.3f s): "
                    "%.2f x, %s\n",
                    exact.seconds, limit, fastestName, fastest, ratio,
                    ratio <= limit ? "met" : "NOT met");
    }
    // The 20 s goal is set for 200,000 rows, so it is left out when --rows chooses another size.
    if (c.definition >= 2 && c.n == 200000 && exact.seconds >= 0)
        std::printf("  goal: method 1 %.3f s at most 20 s: %s\n", exact.seconds,
                    exact.seconds <= 20 ? "met" : "NOT met");
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// End to end: koralith-run of this build against the script a user would write instead

// The wall time of a shell command, or -1 when it fails.
double timedCommand(const std::string &command) {
    // The time includes starting the processes and all their reading and writing, as a user would
    // experience it.
    const double start = seconds();
    return std::system(command.c_str()) == 0 ? seconds() - start : -1;
}

// Compares whole programs on one CSV file: both read it, find the neighbours and write a result
// file, with the same k, thread count and time limit.
void runEndToEnd(const Options &o, int threads) {
    const int n = o.rows > 0 ? o.rows : 1000000;
    std::printf("\n== end to end: koralith-run KNN searchMethod=1, %d uniform rows (id, x, y, z), "
                "k %d, %d threads\n",
                n, o.k, threads);
    const std::string input = o.dir + "/knn_end_to_end.csv";
    {
        // The stream lives in a block of its own, so it is flushed and closed before either
        // command reads the file.
        std::ofstream out(input);
        out << "id,x,y,z\n";
        bench::Random random(3);
        char line[128];
        for (int r = 0; r < n; ++r) {
            // Three separate declarations fix the order of the draws; as arguments of one call
            // they could be evaluated in any order and give different files with different
            // compilers.
            const double x = random.uniform(), y = random.uniform(), z = random.uniform();
            std::snprintf(line, sizeof line, "%d,%.9g,%.9g,%.9g\n", r, x, y, z);
            out << line;
        }
    }
    char self[4096] = "";
    // readlink() does not terminate the string, hence the explicit length in the next statement.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string runner = length > 0 ? std::string(self, std::size_t(length)) : std::string();
    // Takes koralith-run from the directory of this program: /build/bench/knn_methods_bench leads
    // to /build/bench/koralith-run. If the link could not be read, the bare name is left and the
    // shell looks it up in PATH.
    runner = runner.substr(0, runner.rfind('/') + 1) + "koralith-run";
    const std::string ours
        = "timeout " + std::to_string(o.timeout) + " " + runner + " KNN --quiet --in 0=" + input
          + " --set primaryKey=id --set-list variables=x,y,z --set k=" + std::to_string(o.k)
          + " --set searchMethod=1 --set ncpu=" + std::to_string(threads) + " --out " + o.dir
          + "/knn_ours.csv";
    const std::string script = "timeout " + std::to_string(o.timeout) + " " + o.python + " "
                               + KORALITH_BENCH_DIR + "/csv_peers.py knn " + input + " " + o.dir
                               + "/knn_script.csv " + std::to_string(o.k) + " "
                               + std::to_string(threads) + " > /dev/null";
    // Best of three each, in turn, so that both see the same drift of a shared machine.
    double best[2] = {1e300, 1e300};
    for (int i = 0; i < 3; ++i) {
        // A braced list is evaluated from left to right, so koralith-run goes first in each round.
        const double times[2] = {timedCommand(ours), timedCommand(script)};
        // One failure makes the result -1 for good: times of 4.1, -1 and 3.9 give -1, not 3.9.
        for (int j = 0; j < 2; ++j)
            best[j] = times[j] < 0 || best[j] < 0 ? -1 : std::min(best[j], times[j]);
    }
    if (best[0] < 0 || best[1] < 0) {
        std::printf("  a run failed or did not finish within %d s\n", o.timeout);
        return;
    }
    const double ratio = best[0] / best[1];
    std::printf("  koralith-run %.3f s; pandas + cKDTree + to_csv script %.3f s\n", best[0],
                best[1]);
    std::printf("  goal: koralith-run at most 0.5 x the script: %.2f x, %s\n", ratio,
                ratio <= 0.5 ? "met" : "NOT met");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: see the head of bench/knn_methods_bench.cpp\n");
        return 2;
    }
    // A child leaves here before anything is printed, since the parent reads only the first line
    // of its output and expects the figures there.
    if (!options.measure.empty())
        return measureHere(options);
    // Resolved once here and handed to the children and peers as a number, so all of them run with
    // the same count.
    const int threads = options.threads > 0 ? options.threads : pinnedProcessors();
    std::printf("knn_methods_bench: %d threads, %d processors pinned\n", threads,
                pinnedProcessors());
    std::fflush(stdout);
    for (const Case &c : casesOf(options))
        runCase(options, c, threads);
    if (bench::wanted(options.sections, "endtoend"))
        runEndToEnd(options, threads);
    return 0;
}
