// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/host_services_run.h"

#include "assignment/assignment_solver.h"
#include "bench/child_process.h"
#include "bench/instance_tables.h"
#include "host/lib/log_sink.h"
#include "host/services/csv_table.h"
#include "host/services/layout_first_run.h"
#include "host/services/run_driver.h"
#include "host/services/run_log_context.h"
#include "host/services/stream_run_binding.h"

#include <QElapsedTimer>

#include <cstdio>

namespace bench {

namespace {

// Runs in the calling process and swaps the log sink while it does, which is why
// hostServicesRunInChild calls it inside a child. On a failed open it returns early, with
// totalSeconds not yet set.
OperatorRun runThroughHostServices(const GeneratedInstance &instance, const std::string &dir) {
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    op.parameters.primaryKey = QStringLiteral("Key");
    op.parameters.nAds = QString::number(instance.shape.nAds);
    op.parameters.lagrangianStart = true;
    for (int p = 0; p < instance.shape.products; ++p)
        op.parameters.productList.append(InstanceTables::productName(p));
    const QString folder = QString::fromStdString(dir);
    const std::string out = dir + "/out.csv";

    OperatorRun result;
    QElapsedTimer clock;
    // The sink holds result and clock by reference, so both ways out of this function put the
    // previous sink back before those locals die. Each line is stamped with the seconds since
    // clock.start().
    const LogSink previous = installLogSink([&](int level, const QString &text) {
        if (level == 1)
            std::fprintf(stderr, "%s\n", qPrintable(text));
        readLogLine(result, text, double(clock.nsecsElapsed()) * 1e-9, true);
    });
    clock.start();
    RunOutcome outcome = RunOutcome::Failed;
    {
        // The binding, driver and log context live in this block so that they are destroyed before
        // the clock is read, and their teardown counts in totalSeconds.
        StreamRunBinding binding;
        QString error;
        std::unique_ptr<CsvTableSource> customers
            = CsvTableSource::open(folder + QStringLiteral("/customers.csv"), ',', &error);
        std::unique_ptr<CsvTableSource> products
            = CsvTableSource::open(folder + QStringLiteral("/products.csv"), ',', &error);
        std::unique_ptr<CsvTableSink> sink
            = CsvTableSink::toFile(QString::fromStdString(out), ',', &error);
        // One missing table is enough to give up, since the binding takes ownership of all three
        // below.
        if (!customers || !products || !sink) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            installLogSink(previous);
            return result;
        }
        binding.setInput(0, std::move(customers));
        binding.setInput(1, std::move(products));
        binding.setOutput(0, std::move(sink));
        binding.setKeyColumn(keyColumnOf(op));
        RunDriver driver;
        const RunLogContext context(binding);
        outcome = runLayoutFirst(driver, op, binding);
    }
    result.totalSeconds = double(clock.nsecsElapsed()) * 1e-9;
    installLogSink(previous);

    // Reading the table back comes after totalSeconds is taken, so the check adds nothing to the
    // measured time.
    readWrittenTable(out, outcome == RunOutcome::Succeeded, LoadedInstance(instance),
                     instance.shape.nAds, result);
    return result;
}

} // namespace

OperatorRun hostServicesRunInChild(const GeneratedInstance &instance, const std::string &dir) {
    OperatorRun run;
    long peak = 0;
    // The peak is copied only when runInChild returns true; otherwise peakKilobytes keeps its
    // initial value.
    if (runInChild([&] { return runThroughHostServices(instance, dir); }, run, peak))
        run.peakKilobytes = peak;
    return run;
}

} // namespace bench
