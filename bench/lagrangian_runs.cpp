// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/lagrangian_runs.h"

#include "assignment/assignment_solver.h"
#include "bench/cbc_model.h"
#include "bench/child_process.h"
#include "bench/instance_csv.h"
#include "bench/instance_tables.h"
#include "bench/transport_peer.h"
#include "host/lib/log_sink.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

/// cbc's time limit.
constexpr double kCbcTimeLimit = 3600.0;

/// The number that follows marker in line, or 0.
double numberAfter(const QString &line, const QString &marker) {
    // The first occurrence of marker counts, so a marker has to be specific enough not to match
    // earlier in the line.
    const int at = line.indexOf(marker);
    if (at < 0)
        return 0.0;
    const int begin = at + marker.size();
    int end = begin;
    // Takes digits, point, exponent letter and signs, so "upper bound 1.25e+06 after" yields
    // 1.25e+06 and stops at the space. Text that does not form a number converts to 0, the same
    // answer as a missing marker.
    while (end < line.size() && (line[end].isDigit() || QStringLiteral(".e+-").contains(line[end])))
        ++end;
    return line.mid(begin, end - begin).toDouble();
}

// Turns a peer's answer into a Reference. The ER is the one checkAssignment computes from the
// peer's assignment, so peers and operator runs are measured by the same function.
Reference fromPeer(const char *name, const LoadedInstance &loaded, int nAds,
                   const PeerResult &peer) {
    Reference reference;
    const Checked checked = checkAssignment(loaded, nAds, peer.assignment);
    std::snprintf(reference.peer, sizeof reference.peer, "%s", name);
    // A claimed proof counts only if the assignment also passes the check; otherwise runShape
    // falls back to the operator's bound.
    reference.exact = peer.solved && checked.feasible;
    reference.er = checked.expectedRevenue;
    reference.seconds = peer.seconds;
    reference.peakKilobytes = peer.peakKilobytes;
    return reference;
}

// Drives the operator through one run in the calling process: bind the tables, start, compute
// until done, end. When startRun returns true the run is skipped, and ran and feasible stay false.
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
    // The sink holds result and clock by reference, and the log lines fill in the times, bound and
    // gap while the run goes on.
    LogSink previous = installLogSink([&](int level, const QString &text) {
        if (level == 1)
            std::fprintf(stderr, "%s\n", qPrintable(text));
        readLogLine(result, text, double(clock.nsecsElapsed()) * 1e-9, lagrangianStart);
    });
    op.bindRun(&tables);
    tables.attach(&op);
    op.runStatus = kRunRunning;
    // Started after the tables are bound and before startRun, so loading counts in every time but
    // generating the instance does not.
    clock.start();
    if (!op.startRun()) {
        const ComputeRoutine compute = op.installComputeRoutine();
        // Each call does a part of the work and returns true once nothing is left, hence the empty
        // body.
        while (!compute(&op)) {
        }
        // Read before endRun and the check below, which therefore stay out of the total.
        result.totalSeconds = double(clock.nsecsElapsed()) * 1e-9;
        op.endRun();
        const Checked written = checkAssignment(loaded, instance.shape.nAds, tables.written());
        // A complete run writes one output row per customer.
        result.ran = tables.outputRows() == instance.shape.customers;
        result.feasible = written.feasible;
        result.er = written.expectedRevenue;
        result.tableHash = assignmentHash(tables.written());
    }
    // Must happen before returning: the installed sink refers to locals of this function.
    installLogSink(previous);
    return result;
}

} // namespace

Reference cbcReference(const LoadedInstance &loaded, int nAds) {
    return fromPeer("cbc", loaded, nAds, solveWithCbc(loaded, nAds, kCbcTimeLimit));
}

Reference transportInChild(const GeneratedInstance &instance) {
    Reference reference;
    long peak = 0;
    // The instance is loaded inside the callable, so that work belongs to the child. The 1 is
    // nAds, the only case this peer is used for.
    runInChild(
        [&] {
            const LoadedInstance loaded(instance);
            return fromPeer("network simplex", loaded, 1, solveTransport(loaded));
        },
        reference, peak);
    // Set after the result has arrived, replacing the figure fromPeer copied from the PeerResult.
    reference.peakKilobytes = peak;
    return reference;
}

// Picks the line's kind by its prefix and ignores other lines. Later lines overwrite earlier ones,
// so of many bound iterations the last one stays.
void readLogLine(OperatorRun &run, const QString &text, double seconds, bool lagrangianStart) {
    if (text.startsWith(QLatin1String("Computing Initial solution"))) {
        run.solveSeconds = seconds;
    } else if (text.startsWith(QLatin1String("Lagrangian bound: iteration"))) {
        run.boundSeconds = seconds;
        run.upperBound = numberAfter(text, QStringLiteral("upper bound "));
        run.startER = numberAfter(text, QStringLiteral("feasible ER "));
    } else if (text.startsWith(QLatin1String("Transport flow: ER="))) {
        run.startER = numberAfter(text, QStringLiteral("ER="));
    } else if (text.startsWith(QLatin1String("Best solution ER="))) {
        // For a line holding "is within 0.5 % of the upper bound 995" this stores a gap of 0.5 and
        // then replaces the bound with 995.
        run.loggedGap = numberAfter(text, QStringLiteral(" is within "));
        run.upperBound = numberAfter(text, QStringLiteral("upper bound "));
    } else if (text.startsWith(QLatin1String("the solution is optimal (ER="))) {
        run.loggedOptimal = true;
        run.loggedGap = 0.0;
    } else if (text.startsWith(QLatin1String("Initial solution:"))) {
        run.startSeconds = seconds;
        // With the Lagrangian start, startER keeps the value of the flow's line.
        if (!lagrangianStart)
            run.startER = numberAfter(text, QStringLiteral("ER="));
    }
}

void readWrittenTable(const std::string &path, bool written, const LoadedInstance &loaded, int nAds,
                      OperatorRun &run) {
    Assignment assignment;
    // If the table is missing or unreadable, the four fields keep the values the caller passed in.
    if (written && readWrittenAssignment(path, loaded.problem.nProducts, assignment)) {
        const Checked checked = checkAssignment(loaded, nAds, assignment);
        run.ran = int(assignment.size()) == loaded.problem.nCustomers;
        run.feasible = checked.feasible;
        run.er = checked.expectedRevenue;
        run.tableHash = assignmentHash(assignment);
    }
    // Runs on failure too, so a partly written table does not stay behind.
    std::remove(path.c_str());
}

unsigned long long assignmentHash(const Assignment &assignment) {
    unsigned long long hash = 1469598103934665603ull;
    auto mix = [&hash](unsigned long long value) { hash = (hash ^ value) * 1099511628211ull; };
    for (const std::vector<int> &products : assignment) {
        // Sorted in a copy, so {3, 1} and {1, 3} hash alike: the order of a customer's products
        // does not matter.
        std::vector<int> sorted = products;
        std::sort(sorted.begin(), sorted.end());
        // Adding 1 keeps 0 free as the mark that ends a customer. Customers {0}, {1} mix 1, 0, 2,
        // 0, while {0, 1}, {} mix 1, 2, 0, 0.
        for (int p : sorted)
            mix((unsigned long long)p + 1);
        mix(0);
    }
    return hash;
}

OperatorRun operatorInChild(const GeneratedInstance &instance, bool lagrangianStart,
                            int highLevelIteration) {
    OperatorRun run;
    long peak = 0;
    // Without success the peak stays 0, and printRow then leaves out the memory column.
    if (runInChild([&] { return runOperator(instance, lagrangianStart, highLevelIteration); }, run,
                   peak))
        run.peakKilobytes = peak;
    return run;
}

void printReference(const Reference &reference) {
    std::printf("  %-22s %14.2f  %11s  %8.3f s  %7.1f MiB\n", reference.peer, reference.er,
                reference.exact ? "optimum" : "not proved", reference.seconds,
                double(reference.peakKilobytes) / 1024.0);
}

void printRow(const char *what, double er, double reference, double seconds, long peakKilobytes,
              const char *note) {
    // A reference of 0 or less prints as 0 % instead of dividing by it.
    std::printf("  %-22s %14.2f  %9.4f %%  %8.3f s", what, er,
                reference > 0.0 ? 100.0 * er / reference : 0.0, seconds);
    if (peakKilobytes > 0)
        std::printf("  %7.1f MiB", double(peakKilobytes) / 1024.0);
    std::printf("%s\n", note);
    std::fflush(stdout);
}

} // namespace bench
