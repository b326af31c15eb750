// SPDX-License-Identifier: LicenseRef-Koralith
// AssignmentSolver on generated instances: load time, greedy and simple-search times and ER, and
// peak memory, through the operator's real compute routine. Each instance runs in a child
// process so that its peak resident size is its own.
#include "assignment_solver.h"
#include "log_sink.h"
#include "run_binding.h"

#include <QElapsedTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Instance
{
    const char *name;
    int customers;
    int products;
    int nAds;
    double capacityShare; // Σ maximum quantities as a share of C·X
};

/// Streams a generated problem into the operator: products on pin 1, customers on pin 0, one row
/// at a time as a host does; output rows are only summed.
class GeneratedTables : public RunBinding
{
public:
    GeneratedTables(const Instance &instance, std::uint32_t seed)
        : m_instance(instance), m_random(seed)
    {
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
            m_quantities.push_back(std::max(1, int(capacity * weights[std::size_t(p)] / weightSum)));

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

    OneRow *nextInputRow(int pin) override
    {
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
    void outputRowReady(int) override
    {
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

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// The text after "ER=" up to the next blank.
std::string erOf(const QString &line)
{
    const int at = line.indexOf(QLatin1String("ER="));
    return line.mid(at + 3, line.indexOf(QLatin1Char(' '), at) - at - 3).toStdString();
}

void runInstance(const Instance &instance)
{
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
                (simpleEnd - greedyEnd) * 1e-9, erOf(simpleLine).c_str(), (total - simpleEnd) * 1e-9,
                peak / 1024.0, (peak - baseline) * 1024.0 / pairs, tables.outputRows());
    if (std::getenv("ASSIGNMENT_BENCH_VERBOSE"))
        std::printf("    %s\n    %s\n", qPrintable(greedyLine), qPrintable(simpleLine));
    std::fflush(stdout);
}

} // namespace

int main()
{
    const Instance instances[] = {
        {"5k x 20, tight", 5000, 20, 3, 0.6},
        {"5k x 20, loose", 5000, 20, 3, 2.0},
        {"100k x 50, tight", 100000, 50, 3, 0.6},
        {"100k x 50, loose", 100000, 50, 3, 2.0},
    };
    for (const Instance &instance : instances) {
        const pid_t child = fork();
        if (child == 0) {
            runInstance(instance);
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    return 0;
}
