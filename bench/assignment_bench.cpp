// SPDX-License-Identifier: LicenseRef-Koralith
// AssignmentSolver on generated instances: load time, greedy and simple-search times and ER, and
// peak memory, then the complex search's minor iterations and gain, then the Lagrangian start
// beside exact peers (lagrangian_section.h), through the operator's real compute routine. Each
// instance runs in a child process so that its peak resident size is its own.
#include "assignment/assignment_solver.h"
#include "bench/flow_section.h"
#include "bench/lagrangian_section.h"
#include "host/lib/log_sink.h"
#include "host/lib/run_binding.h"

#include <QElapsedTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

struct Instance {
    const char *name;
    int customers;
    int products;
    int nAds;
    double capacityShare; // Σ maximum quantities as a share of C·X
};

/// Streams a generated problem into the operator: products on pin 1, customers on pin 0, one row
/// at a time as a host does; output rows are only summed.
class GeneratedTables : public RunBinding {
public:
    GeneratedTables(const Instance &instance, std::uint32_t seed)
        : m_instance(instance), m_random(seed) {
        const int P = instance.products;
        m_margins.resize(std::size_t(P));
        std::vector<double> weights(static_cast<std::size_t>(P));
        double weightSum = 0.0;
        for (int p = 0; p < P; ++p) {
            m_margins[std::size_t(p)] = 1.0 + 19.0 * unit();
            weights[std::size_t(p)] = 0.2 + unit();
            weightSum += weights[std::size_t(p)];
        }
        const double capacity = instance.capacityShare * instance.customers * instance.nAds;
        for (int p = 0; p < P; ++p)
            m_quantities.push_back(
                std::max(1, int(capacity * weights[std::size_t(p)] / weightSum)));

        m_productRow.setNumberOfColumns(3);
        m_productRow.setColName(0, QStringLiteral("ProductName"));
        m_productRow.setColName(1, QStringLiteral("Margin"));
        m_productRow.setColName(2, QStringLiteral("MaxQuantity"));
        m_customerRow.setNumberOfColumns(P + 1);
        m_customerRow.setColName(0, QStringLiteral("Key"));
        for (int p = 0; p < P; ++p) {
            m_customerRow.setColName(p + 1, productName(p));
            m_customerRow.setMetaType(p + 1, MetaInfo(kMetaDouble, -1));
        }
    }

    static QString productName(int p) { return QStringLiteral("P%1").arg(p); }

    OneRow *nextInputRow(int pin) override {
        m_buffer.reset();
        if (pin == 1) {
            if (m_productsGiven == m_instance.products)
                return nullptr;
            const int p = m_productsGiven++;
            m_productRow.setColAsString(0, productName(p), m_buffer);
            m_productRow.setColAsDouble(1, m_margins[std::size_t(p)], m_buffer);
            m_productRow.setColAsDouble(2, m_quantities[std::size_t(p)], m_buffer);
            return &m_productRow;
        }
        if (m_customersGiven == m_instance.customers)
            return nullptr;
        const int c = m_customersGiven++;
        m_customerRow.setColAsString(0, QString::number(c), m_buffer);
        for (int p = 0; p < m_instance.products; ++p)
            m_customerRow.setColAsDouble(p + 1, 0.3 * unit() * unit(), m_buffer);
        return &m_customerRow;
    }
    OneRow *outputRow(int) override { return &m_output; }
    void outputRowReady(int) override {
        m_outputErSum += m_output.colAsDouble(m_output.getNumberOfColumns() - 1);
        ++m_outputRows;
    }

    double outputErSum() const { return m_outputErSum; }
    int outputRows() const { return m_outputRows; }

private:
    double unit() { return double(m_random() >> 5) * (1.0 / 134217728.0); }

    Instance m_instance;
    std::mt19937 m_random;
    std::vector<double> m_margins;
    std::vector<int> m_quantities;
    OneRow m_productRow;
    OneRow m_customerRow;
    OneRow m_output;
    RowBuffer m_buffer{0};
    int m_productsGiven = 0;
    int m_customersGiven = 0;
    double m_outputErSum = 0.0;
    int m_outputRows = 0;
};

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// The text after "ER=" up to the next blank.
std::string erOf(const QString &line) {
    const int at = line.indexOf(QLatin1String("ER="));
    return line.mid(at + 3, line.indexOf(QLatin1Char(' '), at) - at - 3).toStdString();
}

void runInstance(const Instance &instance) {
    const long baseline = peakKilobytes();
    GeneratedTables tables(instance, 20241222u);
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    op.parameters.primaryKey = QStringLiteral("Key");
    op.parameters.nAds = QString::number(instance.nAds);
    for (int p = 0; p < instance.products; ++p)
        op.parameters.productList.append(GeneratedTables::productName(p));

    QElapsedTimer clock;
    qint64 solverStart = -1, greedyEnd = -1, simpleEnd = -1;
    QString greedyLine, simpleLine;
    LogSink previous = installLogSink([&](int level, const QString &text) {
        if (level == 1)
            std::fprintf(stderr, "%s\n", qPrintable(text));
        if (text.startsWith(QLatin1String("Computing Initial solution")))
            solverStart = clock.nsecsElapsed();
        else if (text.startsWith(QLatin1String("Initial solution:"))) {
            greedyEnd = clock.nsecsElapsed();
            greedyLine = text;
        } else if (text.startsWith(QLatin1String("  Tabu-swap round")))
            simpleLine = text;
        else if (text.startsWith(QLatin1String("Free-up")))
            simpleEnd = clock.nsecsElapsed();
    });

    op.bindRun(&tables);
    tables.attach(&op);
    op.runStatus = kRunRunning;
    clock.start();
    if (op.startRun()) {
        std::fprintf(stderr, "run refused\n");
        return;
    }
    const ComputeRoutine compute = op.installComputeRoutine();
    while (!compute(&op)) {
    }
    const qint64 total = clock.nsecsElapsed();
    op.endRun();
    installLogSink(previous);

    const double pairs = double(instance.customers) * instance.products;
    const long peak = peakKilobytes();
    std::printf("%-22s C=%-6d P=%-3d X=%d  load %7.3f s  greedy %7.3f s ER=%-12s  simple %7.3f s "
                "ER=%-12s  output %6.3f s  peak %7.1f MiB (%.1f B/pair above start)  rows=%d\n",
                instance.name, instance.customers, instance.products, instance.nAds,
                solverStart * 1e-9, (greedyEnd - solverStart) * 1e-9, erOf(greedyLine).c_str(),
                (simpleEnd - greedyEnd) * 1e-9, erOf(simpleLine).c_str(),
                (total - simpleEnd) * 1e-9, peak / 1024.0, (peak - baseline) * 1024.0 / pairs,
                tables.outputRows());
    if (std::getenv("ASSIGNMENT_BENCH_VERBOSE"))
        std::printf("    %s\n    %s\n", qPrintable(greedyLine), qPrintable(simpleLine));
    std::fflush(stdout);
}

// ---- The complex search --------------------------------------------------------------------
// The same instances with highLevelIteration 2: its minor iterations (count, mean and slowest
// time, each from the previous minor-iteration or phase line to its own), the final ER against
// the simple search's written result (the same run with highLevelIteration 0, whose last swap
// round may still hold incomplete customers that the run leaves out), and the peak memory.

/// Runs the operator over a generated instance with highLevelIteration H, each log line going to
/// onLine with the nanoseconds since the run started. Returns the ER the operator wrote.
double writtenER(const Instance &instance, int highLevelIteration,
                 const std::function<void(qint64, const QString &)> &onLine) {
    GeneratedTables tables(instance, 20241222u);
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    op.parameters.primaryKey = QStringLiteral("Key");
    op.parameters.nAds = QString::number(instance.nAds);
    op.parameters.highLevelIteration = highLevelIteration;
    for (int p = 0; p < instance.products; ++p)
        op.parameters.productList.append(GeneratedTables::productName(p));

    QElapsedTimer clock;
    LogSink previous = installLogSink([&](int level, const QString &text) {
        if (level == 1)
            std::fprintf(stderr, "%s\n", qPrintable(text));
        onLine(clock.nsecsElapsed(), text);
    });
    op.bindRun(&tables);
    tables.attach(&op);
    op.runStatus = kRunRunning;
    clock.start();
    if (op.startRun()) {
        std::fprintf(stderr, "run refused\n");
    } else {
        const ComputeRoutine compute = op.installComputeRoutine();
        while (!compute(&op)) {
        }
        op.endRun();
    }
    installLogSink(previous);
    return tables.outputErSum();
}

void runComplexInstance(const Instance &instance) {
    const double simpleER = writtenER(instance, 0, [](qint64, const QString &) {});

    qint64 start = 0, end = 0, lastMark = 0, slowest = 0, minorTotal = 0;
    int minorIterations = 0, phases = 0;
    const bool verbose = std::getenv("ASSIGNMENT_BENCH_VERBOSE") != nullptr;
    const double finalER = writtenER(instance, 2, [&](qint64 now, const QString &text) {
        if (text.startsWith(QLatin1String("Starting complex"))) {
            start = now;
        } else if (text.endsWith(QLatin1String("phase:"))
                   || text.endsWith(QLatin1String("Phase:"))) {
            lastMark = now;
            ++phases;
        } else if (text.startsWith(QLatin1String("     Best solution after Minor Iteration"))) {
            const qint64 spent = now - lastMark;
            minorTotal += spent;
            slowest = std::max(slowest, spent);
            lastMark = now;
            ++minorIterations;
            if (verbose)
                std::printf("    %7.3f s %s\n", spent * 1e-9, qPrintable(text));
            return;
        } else if (text.startsWith(QLatin1String("Free-up"))) {
            end = now;
        }
        if (verbose)
            std::printf("    %s\n", qPrintable(text));
    });

    std::printf("%-22s C=%-6d P=%-3d X=%d  H=2: %d phases, %5d minor iterations, %6.3f s per "
                "minor (slowest %6.3f s), search %7.2f s  ER %.6g -> %.6g (%+.6g, %+.3f%%)  "
                "peak %7.1f MiB\n",
                instance.name, instance.customers, instance.products, instance.nAds, phases,
                minorIterations, minorTotal * 1e-9 / std::max(1, minorIterations), slowest * 1e-9,
                (end - start) * 1e-9, simpleER, finalER, finalER - simpleER,
                100.0 * (finalER - simpleER) / simpleER, peakKilobytes() / 1024.0);
    std::fflush(stdout);
}

} // namespace

/// assignment_bench [simple|complex|lagrangian [SHAPE]]: one section, or all three when no
/// argument is given; SHAPE keeps the Lagrangian section's shapes whose name starts with it (the
/// second family's start with "mixed").
int main(int argc, char **argv) {
    const Instance instances[] = {
        {"5k x 20, tight", 5000, 20, 3, 0.6},
        {"5k x 20, loose", 5000, 20, 3, 2.0},
        {"100k x 50, tight", 100000, 50, 3, 0.6},
        {"100k x 50, loose", 100000, 50, 3, 2.0},
    };
    // Each instance runs in a child process so that its peak resident size is its own.
    auto inChildren = [&](void (*run)(const Instance &)) {
        for (const Instance &instance : instances) {
            const pid_t child = fork();
            if (child == 0) {
                run(instance);
                std::_Exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
        }
    };
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "simple")
        inChildren(&runInstance);
    if (only.empty() || only == "complex")
        inChildren(&runComplexInstance);
    if (only.empty() || only == "lagrangian") {
        // The second family's shapes are named "mixed ...".
        const std::string shape = argc > 2 ? argv[2] : "";
        if (shape.rfind("mixed", 0) != 0)
            bench::runLagrangianSection(shape);
        if (shape.empty() || shape.rfind("mixed", 0) == 0)
            bench::runFlowSection(shape);
    }
    return 0;
}
