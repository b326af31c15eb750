// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/flow_section.h"

#include "bench/assignment_instances.h"
#include "bench/candidate_graph.h"
#include "bench/host_services_run.h"
#include "bench/instance_csv.h"
#include "bench/instance_tables.h"
#include "bench/lagrangian_runs.h"
#include "bench/runner_process.h"
#include "plugin/support/thread_count.h"

#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace {

// Measures the AssignmentSolver on generated instances and prints its revenue, time and memory
// beside a reference. runFlowSection makes a temporary folder and passes the chosen shapes to
// runShape, which finds the reference, writes the instance as CSV and runs the operator in
// process, through the host services and as koralith-run. The last two read the CSV files, so
// these must exist first. The reference is cbc's for small shapes, the network simplex's for X =
// 1, and otherwise the operator's own upper bound. printGoals then judges all runs together, and
// skips the checks that need a true optimum when there is none.
constexpr std::uint32_t kInstanceSeed = 20260101u;
// Largest instance given to cbc; of the shapes below, only those with 5,000 customers qualify.
constexpr int kCbcCustomers = 10000;
// Thread count of the last koralith-run, the one held to the time, memory and bound goals.
constexpr int kManyThreads = 8;
/// The goals.
constexpr double kOptimumTolerance = 1e-9; ///< relative, against the network simplex
// A run at 998.9 against an optimum of 1000 misses this, one at 999.0 meets it.
constexpr double kShareOfOptimum = 0.999;  ///< X >= 2, where the optimum is known
// Relative to the bound: 1e-4 is the 0.01 % in the printed goal.
constexpr double kGapToBound = 1e-4;       ///< X >= 2, 1M customers
constexpr double kSecondsAtMillion = 6.0;  ///< 1M x 50, X = 3, tight, 8 threads, end to end
// Decimal bytes; the measured kilobytes are multiplied by 1024 before the comparison.
constexpr double kBytesAtMillion = 1.5e9;
/// One product each at up to this many customers, the operator's run and the network simplex
/// take milliseconds, less than the machine's noise between two runs: both are timed this many
/// times in turn, and compared by their medians.
constexpr int kRepeatedCustomers = 10000;
// Counts the first run too. Being odd, it gives the median a true middle element.
constexpr int kTimedRuns = 9;

/// The operator in process, on the threads of the bench (the run's thread count is fixed when
/// the module loads): over rows streamed from memory, and over the CSV files through the host's
/// services; and koralith-run on 1 and 8 of its processors.
struct Measured {
    OperatorRun inProcess;
    OperatorRun hostServices;
    // Thread count and run, in rising order of threads; printGoals relies on the last being the
    // one with the most.
    std::vector<std::pair<int, OperatorRun>> endToEnd;
};

/// koralith-run over the instance's CSV files on `threads` processors.
OperatorRun runEndToEnd(const GeneratedInstance &instance, const LoadedInstance &loaded,
                        const std::string &dir, int threads) {
    // Builds "productList=P0,P1,P2" for three products: a comma goes before every name but the
    // first.
    std::string productList = "productList=";
    for (int p = 0; p < instance.shape.products; ++p)
        productList += (p ? ",P" : "P") + std::to_string(p);
    const std::string out = dir + "/out.csv";
    const RunnerProcess process
        = runKoralith({"AssignmentSolver", "--in", "0=" + dir + "/customers.csv", "--in",
                       "1=" + dir + "/products.csv", "--set", "primaryKey=Key", "--set",
                       "nAds=" + std::to_string(instance.shape.nAds), "--set", "lagrangianStart=1",
                       "--set-list", productList, "--out", out},
                      threads, dir + "/run.log");
    OperatorRun run;
    // Time and peak memory are those of the process, not of the solve alone.
    run.totalSeconds = process.seconds;
    run.peakKilobytes = process.peakKilobytes;
    for (const std::string &line : process.log) {
        // Cuts each log line after its first ": ", so "a: b: c" is read as "b: c"; a line without
        // one is passed on whole.
        const std::size_t colon = line.find(": ");
        const std::string text = colon == std::string::npos ? line : line.substr(colon + 2);
        readLogLine(run, QString::fromStdString(text), 0.0, true);
    }
    readWrittenTable(out, process.exited, loaded, instance.shape.nAds, run);
    return run;
}

const char *yes(bool met) { return met ? "met" : "NOT met"; }

// Sorts its own copy, so the caller's order stays. The list must not be empty; 9 values give the
// one at index 4, the fifth smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// The network simplex and the run through the host services again, in turn, until each ran
/// kTimedRuns times; each then gives its median time (the first runs' answers stand).
void timeInTurn(const GeneratedInstance &instance, const std::string &dir, Reference &reference,
                OperatorRun &hostServices) {
    // Both lists start with the runs already made, so the loop from 1 adds 8 and reaches 9.
    std::vector<double> peer{reference.seconds};
    std::vector<double> ours{hostServices.totalSeconds};
    for (int run = 1; run < kTimedRuns; ++run) {
        // Alternating the two spreads a slow spell of the machine over both instead of putting it
        // on one side of the ratio.
        peer.push_back(transportInChild(instance).seconds);
        ours.push_back(hostServicesRunInChild(instance, dir).totalSeconds);
    }
    reference.seconds = median(peer);
    hostServices.totalSeconds = median(ours);
    std::printf("  %d runs in turn, seconds: network simplex median %.4f (%.4f-%.4f), host "
                "services median %.4f (%.4f-%.4f), ratio of the medians %.2f\n",
                kTimedRuns, reference.seconds, *std::min_element(peer.begin(), peer.end()),
                *std::max_element(peer.begin(), peer.end()), hostServices.totalSeconds,
                *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()),
                hostServices.totalSeconds / reference.seconds);
    std::fflush(stdout);
}

// Prints one table row with a note on feasibility, gap and bound. The phase times are moments
// counted from the start, so their differences are shown: moments of 0.2, 0.5 and 0.9 s in a run
// of 1.0 s print as read 0.2, bound 0.3, flow 0.4 and rest 0.1.
void printRun(const char *what, int threads, const OperatorRun &run, double reference) {
    char label[64];
    std::snprintf(label, sizeof label, "%s, %d thr.", what, threads);
    char note[256];
    // snprintf returns the length it needed, which may exceed the buffer; the test below therefore
    // checks it before appending at that offset.
    int length = std::snprintf(
        note, sizeof note, "  %s%s; bound %.2f", run.feasible ? "" : "INFEASIBLE, ",
        run.loggedOptimal ? "logged optimal"
                          : ("logged gap " + std::to_string(run.loggedGap) + " %").c_str(),
        run.upperBound);
    // The phases, where the run's log lines came with their times.
    if (run.startSeconds > 0.0 && length > 0 && std::size_t(length) < sizeof note)
        std::snprintf(note + length, sizeof note - std::size_t(length),
                      "; read %.3f, bound %.3f, flow %.3f, rest %.3f s", run.solveSeconds,
                      run.boundSeconds - run.solveSeconds, run.startSeconds - run.boundSeconds,
                      run.totalSeconds - run.startSeconds);
    printRow(label, run.er, reference, run.totalSeconds, run.peakKilobytes, note);
}

/// Every goal that applies to the shape, met or not.
void printGoals(const InstanceShape &shape, const Reference &reference, const Measured &measured) {
    std::string goals;
    // Appends one goal and its verdict, with "; " between goals but not before the first.
    auto add = [&goals](const std::string &goal, bool met) {
        goals += (goals.empty() ? "" : "; ") + goal + ": " + yes(met);
    };
    // Each flag starts true and is combined over all runs, so a single bad run turns its goal to
    // not met.
    bool feasible = true, sameTable = true, truthful = true, exact = true, share = true;
    std::vector<const OperatorRun *> runs{&measured.inProcess, &measured.hostServices};
    for (const auto &run : measured.endToEnd)
        runs.push_back(&run.second);
    for (const OperatorRun *run : runs) {
        feasible = feasible && run->ran && run->feasible;
        // Every table is compared by hash with that of the in-process run, so the goal covers the
        // ways of running as well as the thread counts.
        sameTable = sameTable && run->tableHash == measured.inProcess.tableHash;
        // Without a proven optimum the three checks below have nothing to compare with; their
        // flags stay true but are not printed.
        if (!reference.exact)
            continue;
        // Sums of the same pairs in another order differ in their last digits.
        const double trueGap
            = 100.0 * (reference.er * (1.0 - kOptimumTolerance) - run->er) / reference.er;
        // Against an optimum of 1000, a run at 999 has a true gap of about 0.1 %, so its logged
        // gap must be at least that. A claim of optimality is held to the optimum itself, within
        // the tolerance.
        truthful = truthful && run->loggedGap >= trueGap
                   && (!run->loggedOptimal || run->er >= reference.er * (1.0 - kOptimumTolerance));
        // Tested in both directions: a result above the optimum is as wrong as one below it.
        exact = exact && std::fabs(run->er - reference.er) <= kOptimumTolerance * reference.er;
        share = share && run->er >= kShareOfOptimum * reference.er;
    }
    add("feasible tables", feasible);
    add("same table on every thread count", sameTable);
    if (reference.exact)
        add("logged gap never below the true one, optimal only when it is", truthful);
    // The run on 8 threads, as runShape appends the runs for 1 and then 8 threads.
    const OperatorRun &many = measured.endToEnd.back().second;
    // For X = 1 the reference is the network simplex, so its seconds are the ones compared below.
    if (shape.nAds == 1 && reference.exact) {
        add("the optimum (within 1e-9)", exact);
        // Both without a process start: the network simplex from its graph in memory, the
        // operator from its CSV files to its written table.
        char goal[128];
        std::snprintf(goal, sizeof goal,
                      "end to end in process %.3f s <= network simplex %.3f s (%d thr.)",
                      measured.hostServices.totalSeconds, reference.seconds, runThreadCount(0));
        add(goal, measured.hostServices.totalSeconds <= reference.seconds);
    }
    if (shape.nAds > 1 && reference.exact)
        add(">= 99.9 % of the optimum", share);
    // At this size with X above 1 no solver gives the optimum, so the run is measured against its
    // own upper bound, which can only make the gap look larger if the bound is valid.
    if (shape.nAds > 1 && shape.customers >= 1000000) {
        char goal[96];
        std::snprintf(goal, sizeof goal, "within 0.01 %% of the bound (%.5f %%)",
                      100.0 * (many.upperBound - many.er) / many.upperBound);
        add(goal, many.upperBound - many.er <= kGapToBound * many.upperBound);
        // Time and memory goals apply to the tight shapes only, those with a capacity share below
        // 1.
        if (shape.capacityShare < 1.0) {
            std::snprintf(goal, sizeof goal, "<= %.0f s end to end on %d threads",
                          kSecondsAtMillion, kManyThreads);
            add(goal, many.totalSeconds <= kSecondsAtMillion);
            std::snprintf(goal, sizeof goal, "peak <= 1.5 GB (%.2f GB)",
                          double(many.peakKilobytes) * 1024.0 / 1e9);
            // The limit is reached at about 1,464,843 of the kilobytes counted here.
            add(goal, double(many.peakKilobytes) * 1024.0 <= kBytesAtMillion);
        }
    }
    std::printf("  goals: %s\n", goals.c_str());
    std::fflush(stdout);
}

/// The flow and the network simplex on the flow's candidate graph, from the same multipliers.
void printCandidateGraph(const CandidateComparison &both) {
    if (!both.ran) {
        std::printf("  candidate graph: the comparison did not run\n");
        return;
    }
    // A peer time of 0 prints a ratio of 0 instead of dividing by it.
    std::printf("  candidate graph (%lld arcs), graph made and solved: flow %.3f s (ER %.2f), "
                "network simplex %.3f s (%s, ER %.2f), flow/simplex %.3f; the flow priced to "
                "every pair %.3f s (ER %.2f)\n",
                both.arcs, both.flowSeconds, both.flowER, both.peerSeconds,
                both.peerSolved ? "optimal" : "NOT solved", both.peerER,
                both.peerSeconds > 0.0 ? both.flowSeconds / both.peerSeconds : 0.0,
                both.pricedSeconds, both.pricedER);
    std::fflush(stdout);
}

// Runs one shape from generation to goals. The order matters: the reference first, then the CSV
// files, then the runs that read them, and the printing last, because the reference may still
// change after the runs.
void runShape(const InstanceShape &shape, const std::string &dir) {
    // The same seed for every shape, so a shape gives the same instance each time the bench runs.
    const GeneratedInstance instance = generateInstance(shape, kInstanceSeed);
    std::printf("%s: C=%d P=%d X=%d, capacity %.1f x C x X\n", shape.name, shape.customers,
                shape.products, shape.nAds, shape.capacityShare);
    std::fflush(stdout);
    Reference reference;
    {
        // The block frees this loaded copy before the network simplex and the operator runs begin.
        const LoadedInstance loaded(instance);
        if (shape.customers <= kCbcCustomers) {
            reference = cbcReference(loaded, shape.nAds);
            printReference(reference);
        }
    }
    // Replaces cbc's answer when both apply, as for 5,000 customers with X = 1; both rows are
    // still printed.
    if (shape.nAds == 1) {
        reference = transportInChild(instance);
        printReference(reference);
    }

    if (!writeInstanceCsv(instance, dir + "/customers.csv", dir + "/products.csv")) {
        std::fprintf(stderr, "cannot write the instance's files in %s\n", dir.c_str());
        return;
    }
    Measured measured;
    measured.inProcess = operatorInChild(instance, true, 0);
    measured.hostServices = hostServicesRunInChild(instance, dir);
    // Only shapes this small are repeated; for larger ones a single run stands.
    if (shape.nAds == 1 && shape.customers <= kRepeatedCustomers)
        timeInTurn(instance, dir, reference, measured.hostServices);
    {
        // Loaded again, now to check the tables that koralith-run writes.
        const LoadedInstance loaded(instance);
        // Keep the larger count last: the bound below and printGoals both take the last run.
        for (int threads : {1, kManyThreads})
            measured.endToEnd.push_back({threads, runEndToEnd(instance, loaded, dir, threads)});
    }
    // With no proven optimum, the percentages are shares of the 8-thread run's upper bound. The
    // exact flag stays false, so printGoals does not mistake it for an optimum.
    if (!reference.exact) {
        std::snprintf(reference.peer, sizeof reference.peer, "the bound");
        reference.er = measured.endToEnd.back().second.upperBound;
    }
    printRun("operator", runThreadCount(0), measured.inProcess, reference.er);
    printRun("host services", runThreadCount(0), measured.hostServices, reference.er);
    for (const auto &run : measured.endToEnd)
        printRun("koralith-run", run.first, run.second, reference.er);
    printGoals(shape, reference, measured);
    printCandidateGraph(compareOnCandidateGraph(instance));
    // All shapes share these file names, so each shape clears its inputs before the next writes
    // its own.
    std::remove((dir + "/customers.csv").c_str());
    std::remove((dir + "/products.csv").c_str());
    std::remove((dir + "/run.log").c_str());
}

} // namespace

// Runs the shapes whose name starts with the given text: "mixed 5k" picks four, "mixed 1M x 50,
// X=3" picks two.
void runFlowSection(const std::string &only) {
    using F = InstanceFamily;
    // Three sizes, each with X of 1 and 3 and capacity of 0.6 or 1.5 times C x X. Tight at C =
    // 5,000 and X = 3 means room for 9,000 of 15,000 offers. The names double as the filter's
    // keys.
    const InstanceShape shapes[] = {
        {"mixed 5k x 20, X=1, tight", 5000, 20, 1, 0.6, F::MixedSegments},
        {"mixed 5k x 20, X=1, loose", 5000, 20, 1, 1.5, F::MixedSegments},
        {"mixed 5k x 20, X=3, tight", 5000, 20, 3, 0.6, F::MixedSegments},
        {"mixed 5k x 20, X=3, loose", 5000, 20, 3, 1.5, F::MixedSegments},
        {"mixed 100k x 50, X=1, tight", 100000, 50, 1, 0.6, F::MixedSegments},
        {"mixed 100k x 50, X=1, loose", 100000, 50, 1, 1.5, F::MixedSegments},
        {"mixed 100k x 50, X=3, tight", 100000, 50, 3, 0.6, F::MixedSegments},
        {"mixed 100k x 50, X=3, loose", 100000, 50, 3, 1.5, F::MixedSegments},
        {"mixed 1M x 50, X=1, tight", 1000000, 50, 1, 0.6, F::MixedSegments},
        {"mixed 1M x 50, X=1, loose", 1000000, 50, 1, 1.5, F::MixedSegments},
        {"mixed 1M x 50, X=3, tight", 1000000, 50, 3, 0.6, F::MixedSegments},
        {"mixed 1M x 50, X=3, loose", 1000000, 50, 3, 1.5, F::MixedSegments},
    };
    // Fewer processors only bring this notice; the 8-thread runs still take place and their goals
    // are still judged.
    if (availableProcessors() < kManyThreads)
        std::printf("only %d processors: the runs of %d threads share them\n",
                    availableProcessors(), kManyThreads);
    char dir[] = "/tmp/assignment_flow_XXXXXX";
    if (!mkdtemp(dir)) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return;
    }
    std::printf(
        "Flow start on the mixed-segments family (customers mixing two segments, "
        "log-normal affinities and noise, 15 %% ineligible pairs, 2 %% dormant customers, "
        "one product without capacity). Operator rows: the operator in process (rows "
        "streamed in from memory, loading included); host services rows: in process from "
        "opening the CSV files to the written table, as koralith-run runs it but without "
        "its process start and the module's loading; koralith-run rows: the whole process, "
        "CSV files read and the table written. Peak memory is each run's own.\n  %-22s %14s  %11s  "
        "%10s  %11s\n",
        "", "ER", "% of ref.", "seconds", "peak");
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    for (const InstanceShape &shape : shapes)
        if (std::string(shape.name).rfind(only, 0) == 0)
            runShape(shape, dir);
    rmdir(dir);
}

} // namespace bench
