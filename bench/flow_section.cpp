// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/flow_section.h"

#include "bench/assignment_instances.h"
#include "bench/instance_csv.h"
#include "bench/instance_tables.h"
#include "bench/lagrangian_runs.h"
#include "bench/runner_process.h"
#include "plugin/support/thread_count.h"

#include <QString>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace {

constexpr std::uint32_t kInstanceSeed = 20260101u;
constexpr int kCbcCustomers = 10000;
constexpr int kManyThreads = 8;
/// The goals.
constexpr double kOptimumTolerance = 1e-9; ///< relative, against the network simplex
constexpr double kShareOfOptimum = 0.999;  ///< X >= 2, where the optimum is known
constexpr double kGapToBound = 1e-4;       ///< X >= 2, 1M customers
constexpr double kSecondsAtMillion = 6.0;  ///< 1M x 50, X = 3, tight, 8 threads, end to end
constexpr double kBytesAtMillion = 1.5e9;

/// The operator in process, on the threads of the bench (the run's thread count is fixed when
/// the module loads), and koralith-run on 1 and 8 of its processors.
struct Measured {
    OperatorRun inProcess;
    std::vector<std::pair<int, OperatorRun>> endToEnd;
};

/// koralith-run over the instance's CSV files on `threads` processors.
OperatorRun runEndToEnd(const GeneratedInstance &instance, const LoadedInstance &loaded,
                        const std::string &dir, int threads) {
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
    run.totalSeconds = process.seconds;
    run.peakKilobytes = process.peakKilobytes;
    for (const std::string &line : process.log) {
        const std::size_t colon = line.find(": ");
        const std::string text = colon == std::string::npos ? line : line.substr(colon + 2);
        readLogLine(run, QString::fromStdString(text), 0.0, true);
    }
    Assignment written;
    if (process.exited && readWrittenAssignment(out, loaded.problem.nProducts, written)) {
        const Checked checked = checkAssignment(loaded, instance.shape.nAds, written);
        run.ran = int(written.size()) == instance.shape.customers;
        run.feasible = checked.feasible;
        run.er = checked.expectedRevenue;
        run.tableHash = assignmentHash(written);
    }
    std::remove(out.c_str());
    return run;
}

const char *yes(bool met) { return met ? "met" : "NOT met"; }

void printRun(const char *what, int threads, const OperatorRun &run, double reference) {
    char label[64];
    std::snprintf(label, sizeof label, "%s, %d thr.", what, threads);
    char note[160];
    std::snprintf(note, sizeof note, "  %s%s; bound %.2f", run.feasible ? "" : "INFEASIBLE, ",
                  run.loggedOptimal
                      ? "logged optimal"
                      : ("logged gap " + std::to_string(run.loggedGap) + " %").c_str(),
                  run.upperBound);
    printRow(label, run.er, reference, run.totalSeconds, run.peakKilobytes, note);
}

/// Every goal that applies to the shape, met or not.
void printGoals(const InstanceShape &shape, const Reference &reference, const Measured &measured) {
    std::string goals;
    auto add = [&goals](const std::string &goal, bool met) {
        goals += (goals.empty() ? "" : "; ") + goal + ": " + yes(met);
    };
    bool feasible = true, sameTable = true, truthful = true, exact = true, share = true;
    std::vector<const OperatorRun *> runs{&measured.inProcess};
    for (const auto &run : measured.endToEnd)
        runs.push_back(&run.second);
    for (const OperatorRun *run : runs) {
        feasible = feasible && run->ran && run->feasible;
        sameTable = sameTable && run->tableHash == measured.inProcess.tableHash;
        if (!reference.exact)
            continue;
        // Sums of the same pairs in another order differ in their last digits.
        const double trueGap
            = 100.0 * (reference.er * (1.0 - kOptimumTolerance) - run->er) / reference.er;
        truthful = truthful && run->loggedGap >= trueGap
                   && (!run->loggedOptimal || run->er >= reference.er * (1.0 - kOptimumTolerance));
        exact = exact && std::fabs(run->er - reference.er) <= kOptimumTolerance * reference.er;
        share = share && run->er >= kShareOfOptimum * reference.er;
    }
    add("feasible tables", feasible);
    add("same table on every thread count", sameTable);
    if (reference.exact)
        add("logged gap never below the true one, optimal only when it is", truthful);
    const OperatorRun &many = measured.endToEnd.back().second;
    if (shape.nAds == 1 && reference.exact) {
        add("the optimum (within 1e-9)", exact);
        char goal[96];
        std::snprintf(goal, sizeof goal, "end to end %.2f s <= network simplex %.2f s",
                      many.totalSeconds, reference.seconds);
        add(goal, many.totalSeconds <= reference.seconds);
    }
    if (shape.nAds > 1 && reference.exact)
        add(">= 99.9 % of the optimum", share);
    if (shape.nAds > 1 && shape.customers >= 1000000) {
        char goal[96];
        std::snprintf(goal, sizeof goal, "within 0.01 %% of the bound (%.5f %%)",
                      100.0 * (many.upperBound - many.er) / many.upperBound);
        add(goal, many.upperBound - many.er <= kGapToBound * many.upperBound);
        if (shape.capacityShare < 1.0) {
            std::snprintf(goal, sizeof goal, "<= %.0f s end to end on %d threads",
                          kSecondsAtMillion, kManyThreads);
            add(goal, many.totalSeconds <= kSecondsAtMillion);
            std::snprintf(goal, sizeof goal, "peak <= 1.5 GB (%.2f GB)",
                          double(many.peakKilobytes) * 1024.0 / 1e9);
            add(goal, double(many.peakKilobytes) * 1024.0 <= kBytesAtMillion);
        }
    }
    std::printf("  goals: %s\n", goals.c_str());
    std::fflush(stdout);
}

void runShape(const InstanceShape &shape, const std::string &dir) {
    const GeneratedInstance instance = generateInstance(shape, kInstanceSeed);
    std::printf("%s: C=%d P=%d X=%d, capacity %.1f x C x X\n", shape.name, shape.customers,
                shape.products, shape.nAds, shape.capacityShare);
    std::fflush(stdout);
    Reference reference;
    {
        const LoadedInstance loaded(instance);
        if (shape.customers <= kCbcCustomers) {
            reference = cbcReference(loaded, shape.nAds);
            printReference(reference);
        }
    }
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
    {
        const LoadedInstance loaded(instance);
        for (int threads : {1, kManyThreads})
            measured.endToEnd.push_back({threads, runEndToEnd(instance, loaded, dir, threads)});
    }
    if (!reference.exact) {
        std::snprintf(reference.peer, sizeof reference.peer, "the bound");
        reference.er = measured.endToEnd.back().second.upperBound;
    }
    printRun("operator", runThreadCount(0), measured.inProcess, reference.er);
    for (const auto &run : measured.endToEnd)
        printRun("koralith-run", run.first, run.second, reference.er);
    printGoals(shape, reference, measured);
    std::remove((dir + "/customers.csv").c_str());
    std::remove((dir + "/products.csv").c_str());
    std::remove((dir + "/run.log").c_str());
}

} // namespace

void runFlowSection(const std::string &only) {
    using F = InstanceFamily;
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
    if (availableProcessors() < kManyThreads)
        std::printf("only %d processors: the runs of %d threads share them\n",
                    availableProcessors(), kManyThreads);
    char dir[] = "/tmp/assignment_flow_XXXXXX";
    if (!mkdtemp(dir)) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return;
    }
    std::printf("Flow start on the mixed-segments family (customers mixing two segments, "
                "log-normal affinities and noise, 15 %% ineligible pairs, 2 %% dormant customers, "
                "one product without capacity). Operator rows: the operator in process (rows "
                "streamed in, loading included); koralith-run rows: the whole process, CSV files "
                "read and the table written. Peak memory is each run's own.\n  %-20s %14s  %11s  "
                "%10s  %11s\n",
                "", "ER", "% of ref.", "seconds", "peak");
    for (const InstanceShape &shape : shapes)
        if (std::string(shape.name).rfind(only, 0) == 0)
            runShape(shape, dir);
    rmdir(dir);
}

} // namespace bench
