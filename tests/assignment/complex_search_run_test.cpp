// SPDX-License-Identifier: LicenseRef-Koralith
// AssignmentSolver runs with the complex search, stopped half-way through it as the dialog's
// "Stop All Computations ASAP" button and the runner's first Ctrl-C do: the operator still writes
// its best solution, and that solution is feasible.
#include "assignment/assignment_solver.h"
#include "tests/support/recording_log_sink.h"
#include "tests/support/table_run.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Rows = QVector<QStringList>;

struct Tables {
    QStringList names;
    QVector<int> quantities;
    Rows products;
    QStringList customerColumns{"Id"};
    Rows customers;
};

/// C customers with random probabilities for P products whose quantities cover about
/// capacityShare of C·X.
Tables generate(int C, int P, int X, double capacityShare, unsigned seed) {
    std::mt19937 random(seed);
    auto unit = [&] { return double(random() >> 8) / 16777216.0; };
    Tables t;
    for (int p = 0; p < P; ++p) {
        t.names.append(QStringLiteral("P%1").arg(p));
        t.customerColumns.append(t.names.back());
        t.quantities.append(std::max(1, int(capacityShare * C * X / P * (0.5 + unit()))));
        t.products.append({t.names.back(), QString::number(1.0 + 9.0 * unit()),
                           QString::number(t.quantities.back())});
    }
    for (int c = 0; c < C; ++c) {
        QStringList row{QStringLiteral("c%1").arg(c)};
        for (int p = 0; p < P; ++p)
            row.append(QString::number(unit() * unit(), 'g', 8));
        t.customers.append(row);
    }
    return t;
}

/// Checks the written table without the solver: one row per customer, 0 or X products each, no
/// quantity exceeded, each row's ER the sum of its products' ER_ cells. Returns the total ER.
double checkFeasibleOutput(const Tables &t, const MemoryTable &table, int X) {
    const int P = t.names.size();
    EXPECT_EQ(table.rows.size(), t.customers.size());
    QVector<int> holders(P, 0);
    double total = 0.0;
    for (const QStringList &row : table.rows) {
        int count = 0;
        double er = 0.0;
        for (int p = 0; p < P; ++p) {
            if (row[1 + p] == QLatin1String("1")) {
                ++count;
                ++holders[p];
                er += row[P + 1 + p].toDouble();
            }
        }
        EXPECT_TRUE(count == 0 || count == X) << row[0].toStdString() << " holds " << count;
        EXPECT_NEAR(row[2 * P + 1].toDouble(), er, 1e-9 * std::max(1.0, er));
        total += er;
    }
    for (int p = 0; p < P; ++p)
        EXPECT_LE(holders[p], t.quantities[p]) << t.names[p].toStdString();
    return total;
}

} // namespace

TEST(AssignmentComplexRun, StopDuringTheSearchStillWritesTheBestFeasibleSolution) {
    enum class Stop { Dialog, Host };
    const int X = 3;
    // Tight capacity, so that the search spends many minor iterations on feasibility.
    const Tables t = generate(500, 8, X, 0.7, 3);
    for (Stop stop : {Stop::Dialog, Stop::Host}) {
        SCOPED_TRACE(stop == Stop::Dialog ? "Stop All Computations ASAP" : "host stop");
        AssignmentSolver op(XMLNode::emptyNode(), nullptr);
        op.parameters.primaryKey = QStringLiteral("Id");
        op.parameters.productList = t.names;
        op.parameters.nAds = QString::number(X);
        op.parameters.highLevelIteration = 3;
        op.parameters.intensification = true;
        TableRunBinding tables;
        tables.setInput(1, {"ProductName", "Margin", "MaxQuantity"}, t.products);
        tables.setInput(0, t.customerColumns, t.customers);

        int normalPhases = 0;
        int minorLines = 0;
        int linesAfterStop = -1;
        RecordingLogSink log([&](int, const QString &text) {
            if (linesAfterStop >= 0)
                ++linesAfterStop;
            if (text.startsWith(QLatin1String("  Normal Combinatorial"))) {
                ++normalPhases;
                minorLines = 0;
            }
            // The fifth minor iteration of the second normal phase.
            if (normalPhases != 2
                || !text.startsWith(QLatin1String("     Best solution after Minor Iteration"))
                || ++minorLines != 5)
                return;
            linesAfterStop = 0;
            if (stop == Stop::Dialog)
                op.continueAll.store(0);
            else
                tables.stop(); // what the runner does on the first Ctrl-C
        });
        const RunOutcome outcome = runOperator(op, tables);
        EXPECT_EQ(outcome,
                  stop == Stop::Dialog ? RunOutcome::Succeeded : RunOutcome::StoppedWithResult);
        ASSERT_GE(linesAfterStop, 0) << "the run ended before the stop";

        const double written = checkFeasibleOutput(t, tables.output(0), X);
        // The major-iteration result logged after the stop is the run's best, and it is what the
        // output holds.
        const QStringList infos = log.texts(3);
        ASSERT_GE(infos.size(), 3);
        EXPECT_EQ(infos.last(), QStringLiteral("Free-up Tabu temporary working memory space"));
        const QString &best = infos[infos.size() - 2];
        ASSERT_TRUE(best.startsWith(QLatin1String("Best solution after Major Iteration 1:")))
            << best.toStdString();
        const double logged = best.mid(best.indexOf(QLatin1String("ER=")) + 3).trimmed().toDouble();
        EXPECT_NEAR(written, logged, 1e-5 * logged);
        EXPECT_EQ(linesAfterStop, 3); // the two major-iteration lines and the free-up line
    }
}
