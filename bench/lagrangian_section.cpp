// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/lagrangian_section.h"

#include "assignment/assignment_solver.h"
#include "bench/assignment_instances.h"
#include "bench/cbc_model.h"
#include "bench/child_process.h"
#include "bench/instance_tables.h"
#include "bench/transport_peer.h"
#include "host/lib/log_sink.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

namespace bench {

namespace {

constexpr std::uint32_t kInstanceSeed = 20241224u;
/// cbc proves the strong model's optimum for instances up to this many customers.
constexpr int kCbcCustomers = 10000;
constexpr double kCbcTimeLimit = 3600.0;
/// The goals: the share of the reference to reach, within a tenth of cbc's time or these times.
constexpr double kGoalShare = 0.995;
constexpr double kGoalSecondsOneProduct = 10.0;
constexpr double kGoalSecondsOtherwise = 30.0;

struct Reference {
    char peer[24] = "";
    bool exact = false; ///< a proved optimum; otherwise the operator's own bound
    double er = 0.0;
    double seconds = 0.0;
    long peakKilobytes = 0;
};

/// One operator run as the bench sees it: the written table checked against the instance, and
/// the times, since the run started, at which the log reported the end of the bound and the
/// start.
struct OperatorRun {
    bool ran = false;
    bool feasible = false;
    double er = 0.0;
    double upperBound = 0.0; ///< from the last line of the bound; 0 without the option
    double loggedGap = 0.0;  ///< the gap in % the run's last result line gives
    double startER = 0.0;
    double boundSeconds = 0.0;
    double startSeconds = 0.0;
    double totalSeconds = 0.0; ///< the whole run: loading, solving and writing
    long peakKilobytes = 0;
};

/// The number that follows marker in line, or 0.
double numberAfter(const QString &line, const QString &marker) {
    const int at = line.indexOf(marker);
    if (at < 0)
        return 0.0;
    const int begin = at + marker.size();
    int end = begin;
    while (end < line.size() && (line[end].isDigit() || QStringLiteral(".e+-").contains(line[end])))
        ++end;
    return line.mid(begin, end - begin).toDouble();
}

OperatorRun runOperator(const GeneratedInstance &instance, bool lagrangianStart,
                        int highLevelIteration) {
    const LoadedInstance loaded(instance);
    InstanceTables tables(instance);
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    op.parameters.primaryKey = QStringLiteral("Key");
    op.parameters.nAds = QString::number(instance.shape.nAds);
    op.parameters.highLevelIteration = highLevelIteration;
    op.parameters.lagrangianStart = lagrangianStart;
    for (int p = 0; p < instance.shape.products; ++p)
        op.parameters.productList.append(InstanceTables::productName(p));

    OperatorRun result;
    QElapsedTimer clock;
    LogSink previous = installLogSink([&](int level, const QString &text) {
        if (level == 1)
            std::fprintf(stderr, "%s\n", qPrintable(text));
        const double now = double(clock.nsecsElapsed()) * 1e-9;
        if (text.startsWith(QLatin1String("Lagrangian bound: iteration"))) {
            result.boundSeconds = now;
            result.upperBound = numberAfter(text, QStringLiteral("upper bound "));
            result.startER = numberAfter(text, QStringLiteral("feasible ER "));
        } else if (text.startsWith(QLatin1String("Best solution ER="))) {
            result.loggedGap = numberAfter(text, QStringLiteral(" is within "));
        } else if (text.startsWith(QLatin1String("Initial solution:"))) {
            result.startSeconds = now;
            if (!lagrangianStart)
                result.startER = numberAfter(text, QStringLiteral("ER="));
        }
    });
    op.bindRun(&tables);
    tables.attach(&op);
    op.runStatus = kRunRunning;
    clock.start();
    if (!op.startRun()) {
        const ComputeRoutine compute = op.installComputeRoutine();
        while (!compute(&op)) {
        }
        result.totalSeconds = double(clock.nsecsElapsed()) * 1e-9;
        op.endRun();
        const Checked written = checkAssignment(loaded, instance.shape.nAds, tables.written());
        result.ran = tables.outputRows() == instance.shape.customers;
        result.feasible = written.feasible;
        result.er = written.expectedRevenue;
    }
    installLogSink(previous);
    return result;
}

OperatorRun operatorInChild(const GeneratedInstance &instance, bool lagrangianStart,
                            int highLevelIteration) {
    OperatorRun run;
    long peak = 0;
    if (runInChild([&] { return runOperator(instance, lagrangianStart, highLevelIteration); }, run,
                   peak))
        run.peakKilobytes = peak;
    return run;
}

Reference fromPeer(const char *name, const LoadedInstance &loaded, int nAds,
                   const PeerResult &peer) {
    Reference reference;
    const Checked checked = checkAssignment(loaded, nAds, peer.assignment);
    std::snprintf(reference.peer, sizeof reference.peer, "%s", name);
    reference.exact = peer.solved && checked.feasible;
    reference.er = checked.expectedRevenue;
    reference.seconds = peer.seconds;
    reference.peakKilobytes = peer.peakKilobytes;
    return reference;
}

/// The network simplex in a child process of its own, for its peak memory.
Reference transportInChild(const GeneratedInstance &instance) {
    Reference reference;
    long peak = 0;
    runInChild(
        [&] {
            const LoadedInstance loaded(instance);
            return fromPeer("network simplex", loaded, 1, solveTransport(loaded));
        },
        reference, peak);
    reference.peakKilobytes = peak;
    return reference;
}

void printReference(const Reference &reference) {
    std::printf("  %-16s %14.2f  %11s  %8.2f s  %7.1f MiB\n", reference.peer, reference.er,
                reference.exact ? "optimum" : "not proved", reference.seconds,
                double(reference.peakKilobytes) / 1024.0);
}

void printRow(const char *what, double er, double reference, double seconds, long peakKilobytes,
              const char *note) {
    std::printf("  %-16s %14.2f  %9.4f %%  %8.2f s", what, er,
                reference > 0.0 ? 100.0 * er / reference : 0.0, seconds);
    if (peakKilobytes > 0)
        std::printf("  %7.1f MiB", double(peakKilobytes) / 1024.0);
    std::printf("%s\n", note);
    std::fflush(stdout);
}

void runShape(const InstanceShape &shape) {
    const GeneratedInstance instance = generateInstance(shape, kInstanceSeed);
    std::printf("%s: C=%d P=%d X=%d, capacity %.1f x C x X\n", shape.name, shape.customers,
                shape.products, shape.nAds, shape.capacityShare);
    std::fflush(stdout);

    Reference reference;
    if (shape.customers <= kCbcCustomers) {
        const LoadedInstance loaded(instance);
        reference
            = fromPeer("cbc", loaded, shape.nAds, solveWithCbc(loaded, shape.nAds, kCbcTimeLimit));
        printReference(reference);
        if (shape.nAds == 1)
            printReference(transportInChild(instance));
    } else if (shape.nAds == 1) {
        reference = transportInChild(instance);
        printReference(reference);
    }

    const OperatorRun simple = operatorInChild(instance, true, 0);
    if (!reference.exact) {
        std::snprintf(reference.peer, sizeof reference.peer, "the bound");
        reference.er = simple.upperBound;
    }
    const double goalSeconds = shape.customers <= kCbcCustomers ? reference.seconds / 10.0
                               : shape.nAds == 1                ? kGoalSecondsOneProduct
                                                                : kGoalSecondsOtherwise;
    char goal[240];
    const bool met = simple.feasible && simple.er >= kGoalShare * reference.er
                     && simple.totalSeconds <= goalSeconds;
    const int used
        = std::snprintf(goal, sizeof goal, "  goal >= %.1f %% of %s in <= %.2f s: %s%s",
                        100.0 * kGoalShare, reference.peer, goalSeconds, met ? "met" : "NOT met",
                        simple.feasible ? "" : " (infeasible table)");
    // The logged gap is measured against the bound; against a proved optimum it must not be less
    // than the true one.
    if (reference.exact) {
        const double trueGap = 100.0 * (reference.er - simple.er) / reference.er;
        std::snprintf(goal + used, sizeof goal - std::size_t(used),
                      "; gap logged %.4f %% >= true %.4f %%: %s", simple.loggedGap, trueGap,
                      simple.loggedGap >= trueGap ? "yes" : "NO");
    }

    printRow("bound", simple.upperBound, reference.er, simple.boundSeconds, 0, "");
    printRow("start", simple.startER, reference.er, simple.startSeconds, 0, "");
    printRow("start + simple", simple.er, reference.er, simple.totalSeconds, simple.peakKilobytes,
             goal);
    const OperatorRun complex = operatorInChild(instance, true, 1);
    printRow("start + H 1", complex.er, reference.er, complex.totalSeconds, complex.peakKilobytes,
             complex.feasible ? "" : "  (infeasible table)");
    const OperatorRun today = operatorInChild(instance, false, 0);
    printRow("today, simple", today.er, reference.er, today.totalSeconds, today.peakKilobytes,
             today.feasible ? "" : "  (infeasible table)");
    // The complex search from the greedy start takes minutes at 100,000 customers.
    if (shape.customers <= kCbcCustomers) {
        const OperatorRun todayComplex = operatorInChild(instance, false, 1);
        printRow("today, H 1", todayComplex.er, reference.er, todayComplex.totalSeconds,
                 todayComplex.peakKilobytes, todayComplex.feasible ? "" : "  (infeasible table)");
    }
}

} // namespace

void runLagrangianSection(const std::string &only) {
    const InstanceShape shapes[] = {
        {"5k x 20, X=3, tight", 5000, 20, 3, 0.6},
        {"5k x 20, X=3, loose", 5000, 20, 3, 1.5},
        {"5k x 20, X=1, tight", 5000, 20, 1, 0.6},
        {"5k x 20, X=1, loose", 5000, 20, 1, 1.5},
        {"100k x 50, X=1, tight", 100000, 50, 1, 0.6},
        {"100k x 50, X=1, loose", 100000, 50, 1, 1.5},
        {"100k x 50, X=3, tight", 100000, 50, 3, 0.6},
        {"100k x 50, X=3, loose", 100000, 50, 3, 1.5},
    };
    std::printf(
        "Lagrangian start. Seconds of the operator rows count from its run's start (loading "
        "included), peak memory is each run's own; the bound and the start come from the "
        "run of \"start + simple\".\n  %-16s %14s  %11s  %10s  %11s\n",
        "", "ER (bound)", "% of ref.", "seconds", "peak");
    for (const InstanceShape &shape : shapes)
        if (std::string(shape.name).rfind(only, 0) == 0)
            runShape(shape);
}

} // namespace bench
