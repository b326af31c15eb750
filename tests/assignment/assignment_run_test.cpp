// SPDX-License-Identifier: LicenseRef-Koralith
// AssignmentSolver runs over in-memory tables: every loading error with its exact text, the output
// table, the layout-only pass, and end-to-end results checked independently of the solver.
#include "assignment/assignment_solver.h"
#include "plugin/support/allocation.h"
#include "tests/support/recording_headline.h"
#include "tests/support/recording_log_sink.h"
#include "tests/support/sanitized.h"
#include "tests/support/table_run.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Rows = QVector<QStringList>;

// Has no MinQuantity column, though the solver's productMinQuantity names one by default: runs
// succeed without it.
const QStringList kProductColumns{"ProductName", "Margin", "MaxQuantity"};

// Holds copies of what a run left behind, since the sinks and the tables are local to run() and
// gone when it returns.
struct RunResult {
    RunOutcome outcome;
    MemoryTable table;
    QVector<MetaInfo> metas;
    QStringList errors;
    QStringList warnings;
    QStringList infos;
    RunHeadline headline;
};

// Runs the operator once, with products on pin 1 and customers on pin 0. The sinks are not handed
// to the operator; they collect what is reported while they are in scope, so they have to be
// declared before the run. Log level 1 is errors, 2 warnings and 3 progress lines. The operator
// belongs to the caller, so a test can run the same one again.
RunResult run(AssignmentSolver &op, const Rows &products, const QStringList &customerColumns,
              const Rows &customers, bool layoutOnly = false,
              const QStringList &productColumns = kProductColumns) {
    RecordingLogSink log;
    RecordingHeadline headline;
    TableRunBinding tables;
    tables.setInput(1, productColumns, products);
    tables.setInput(0, customerColumns, customers);
    tables.setLayoutOnly(layoutOnly);
    RunResult result;
    result.outcome = runOperator(op, tables);
    result.table = tables.output(0);
    result.metas = tables.outputMetaTypes(0);
    result.errors = log.texts(1);
    result.warnings = log.texts(2);
    result.infos = log.texts(3);
    result.headline = headline.last();
    return result;
}

/// An operator reading products A and B from the list, key column "Id".
std::unique_ptr<AssignmentSolver> listedOperator(const QStringList &products, int nAds) {
    // What is not set here keeps its default, such as seed 5, nIter 3 and highLevelIteration 0.
    // Tests that expect seed=5 in the log, or no complex search, rely on that.
    auto op = std::make_unique<AssignmentSolver>(XMLNode::emptyNode(), nullptr);
    op->parameters.primaryKey = QStringLiteral("Id");
    op->parameters.productList = products;
    op->parameters.nAds = QString::number(nAds);
    return op;
}

// Text that is not a number fails the test but does not end it: the value is then 0 and the caller
// goes on.
double number(const QString &text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    EXPECT_TRUE(ok) << text.toStdString();
    return value;
}

/// A generated problem as tables: products P0.. with margins and quantities, customers c0..
struct GeneratedProblem {
    Rows products;
    QStringList customerColumns{"Id"};
    Rows customers;
    // Parallel to products: names[p], quantities[p] and products[p] describe the same product, and
    // its probability stands in column 1 + p of each customer row.
    QStringList names;
    QVector<int> quantities;
};

// Builds a problem for C customers and P products, with X products wanted per customer.
// capacityShare is roughly the total capacity divided by the total demand C * X, so values below 1
// give tight problems and values well above 1 loose ones. The same arguments give the same
// problem. The order of the draws is part of that: moving one changes all the numbers after it.
GeneratedProblem generate(int C, int P, double capacityShare, int X, unsigned seed) {
    std::mt19937 random(seed);
    // Dropping the low 8 of 32 bits leaves 24, and 16777216 is 2 to the 24th, so the result lies
    // from 0 up to but not including 1. The standard fixes the sequence of mt19937 but not that of
    // its distributions, so scaling by hand keeps the problems the same with each standard
    // library.
    auto unit = [&] { return double(random() >> 8) / 16777216.0; };
    GeneratedProblem g;
    for (int p = 0; p < P; ++p) {
        g.names.append(QStringLiteral("P%1").arg(p));
        g.customerColumns.append(g.names.back());
        // An equal share of the capacity, varied by a factor from 0.5 to 1.5. For 400 customers, 8
        // products, share 2.0 and X 3, the equal share is 2.0 * 400 * 3 / 8 = 300, so a quantity
        // lies between 150 and 449. The product starts with a double, so nothing is lost to
        // integer division. The minimum of 1 keeps each product in the search, and with it the
        // column layout that checkOutput expects.
        const int quantity = std::max(1, int(capacityShare * C * X / P * (0.5 + unit())));
        g.quantities.append(quantity);
        // Margins lie between 1 and 10. They are rounded when turned into text, but the solver and
        // checkOutput both read that text, so they work from the same number.
        g.products.append(
            {g.names.back(), QString::number(1.0 + 9.0 * unit()), QString::number(quantity)});
    }
    for (int c = 0; c < C; ++c) {
        QStringList row{QStringLiteral("c%1").arg(c)};
        // The product of two draws favours small probabilities, with a mean of about 0.25, and
        // stays within the 0 to 1 that the loader accepts.
        for (int p = 0; p < P; ++p)
            row.append(QString::number(unit() * unit(), 'g', 8));
        g.customers.append(row);
    }
    return g;
}

/// Checks an output table against the problem without the solver: keys in input order, 0 or X
/// distinct products per customer (feasible) or at most X (otherwise), no capacity exceeded, each
/// ER_ the probability times the margin, and each row's ER the sum over its assigned products.
/// Returns the total of the ER column.
double checkOutput(const GeneratedProblem &g, const MemoryTable &table, int X, bool feasible) {
    // The layout is the key, P flags, P revenues and the row's ER. With P = 8 the flags are in
    // columns 1 to 8, the revenues in 9 to 16 and ER in 17. This holds only while each product has
    // capacity, since products without any lose their revenue column and move to the end.
    const int P = g.names.size();
    EXPECT_EQ(table.columns.size(), 2 * P + 2);
    EXPECT_EQ(table.rows.size(), g.customers.size());
    // Counts how many customers hold each product, for the capacity check after the last row.
    QVector<int> holders(P, 0);
    double total = 0.0;
    for (int c = 0; c < table.rows.size(); ++c) {
        const QStringList &row = table.rows[c];
        EXPECT_EQ(row[0], g.customers[c][0]);
        int count = 0;
        double er = 0.0;
        for (int p = 0; p < P; ++p) {
            EXPECT_EQ(table.columns[1 + p], g.names[p]);
            const double expected = number(g.customers[c][1 + p]) * number(g.products[p][1]);
            const double written = number(row[P + 1 + p]);
            // The tolerance is relative, with a floor of 1e-5, because revenues pass through
            // single precision: the written value agrees with the product computed here in double
            // only to about seven digits.
            EXPECT_NEAR(written, expected, 1e-5 * std::max(1.0, expected));
            if (row[1 + p] == QLatin1String("1")) {
                ++count;
                ++holders[p];
                er += written;
            } else {
                EXPECT_EQ(row[1 + p], QStringLiteral("0"));
            }
        }
        // An incomplete customer, say with 2 of 3 products, is an error only when the caller
        // expects a feasible table. More than X products is an error either way.
        if (feasible) {
            EXPECT_TRUE(count == 0 || count == X) << "customer " << c << " has " << count;
        } else {
            EXPECT_LE(count, X);
        }
        // Much tighter than the check above: er adds up the written revenues themselves, so only
        // the summing and the printing can make a difference.
        EXPECT_NEAR(number(row[2 * P + 1]), er, 1e-9 * std::max(1.0, er));
        total += number(row[2 * P + 1]);
    }
    // Checked for infeasible tables too: a customer may end up short of products, but a product
    // may not be given out more often than it has units.
    for (int p = 0; p < P; ++p)
        EXPECT_LE(holders[p], g.quantities[p]) << g.names[p].toStdString();
    return total;
}

/// Tables whose first row request runs `edit`, as the dialog may edit the parameters once a run
/// has started.
class EditingTables : public TableRunBinding {
public:
    explicit EditingTables(std::function<void()> edit) : m_edit(std::move(edit)) {}

    OneRow *nextInputRow(int pin) override {
        // Runs the edit before the first row of either pin is handed over, then clears it, so that
        // later row requests pass straight through.
        if (m_edit) {
            m_edit();
            m_edit = nullptr;
        }
        return TableRunBinding::nextInputRow(pin);
    }

private:
    std::function<void()> m_edit;
};

/// The ER of the last "  Tabu-swap round" line.
double lastRoundER(const QStringList &infos) {
    // Searches from the end, since each round logs its own line and only the last one tells how
    // the search finished.
    for (int i = infos.size() - 1; i >= 0; --i) {
        if (infos[i].startsWith(QLatin1String("  Tabu-swap round"))) {
            // Skips the three characters of the marker and reads up to the next blank: from
            // ER=12.5 followed by a blank, 12.5 is taken.
            const int at = infos[i].indexOf(QLatin1String("ER=")) + 3;
            return number(infos[i].mid(at, infos[i].indexOf(QLatin1Char(' '), at) - at));
        }
    }
    ADD_FAILURE() << "no round line";
    return 0.0;
}

} // namespace

TEST(AssignmentLoading, EveryInputErrorIsReportedWithItsText) {
    struct Case {
        const char *name;
        // Selects between two ways of loading: when true, the names in productList are looked up
        // on pin 1; when false, the rows of pin 1 give the products. Errors in margins and
        // quantities are tried both ways.
        bool useNameFromList;
        QStringList productColumns;
        Rows products;
        QStringList customerColumns;
        Rows customers;
        // The complete list of expected error lines in order, so an extra or repeated message
        // fails the case too.
        QStringList errors;
    };
    const QStringList customers{"Id", "A", "B"};
    const Rows oneCustomer{{"k1", "0.5", "0.5"}};
    // Missing columns are reported together, not just the first. Absent listed products are
    // reported from the last to the first, each with a second line that gives the reason. An empty
    // quantity is not taken for 0 but refused as text. In the float case the revenue is 0.5 * 1e39
    // = 5e38, above the largest float of about 3.4e38. A name given twice is refused even though
    // one of its rows has quantity 0.
    const Case cases[] = {
        {"no product rows",
         true,
         kProductColumns,
         {},
         customers,
         oneCustomer,
         {"\nERROR: No table with problem definition on pin 1?"}},
        {"three product columns missing",
         true,
         {"Name", "Gain", "Max"},
         {{"A", "1", "1"}},
         customers,
         oneCustomer,
         {"\nERROR cannot find column 'ProductName' on pin 1",
          "\nERROR cannot find column 'Margin' on pin 1",
          "\nERROR cannot find column 'MaxQuantity' on pin 1"}},
        {"margin text, names from pin 1",
         false,
         kProductColumns,
         {{"A", "abc", "2"}},
         customers,
         oneCustomer,
         {"\nERROR margin is not a number: 'abc'"}},
        {"margin text, listed",
         true,
         kProductColumns,
         {{"A", "1", "2"}, {"B", "x1", "2"}},
         customers,
         oneCustomer,
         {"\nERROR margin is not a number: 'x1'"}},
        {"max quantity text, names from pin 1",
         false,
         kProductColumns,
         {{"A", "1", "lots"}},
         customers,
         oneCustomer,
         {"\nERROR max quantity is not a number: 'lots'"}},
        {"max quantity text, listed",
         true,
         kProductColumns,
         {{"A", "1", "2"}, {"B", "1", ""}},
         customers,
         oneCustomer,
         {"\nERROR max quantity is not a number: ''"}},
        {"listed products absent, last first",
         true,
         kProductColumns,
         {{"Z", "1", "2"}},
         customers,
         oneCustomer,
         {"\nERROR cannot find Margin, MinQuantity, MaxQuantity for product 'B' in table on pin 1",
          "no row of pin 1 has ProductName 'B'",
          "\nERROR cannot find Margin, MinQuantity, MaxQuantity for product 'A' in table on pin "
          "1",
          "no row of pin 1 has ProductName 'A'"}},
        {"key and probability columns missing",
         true,
         kProductColumns,
         {{"A", "1", "2"}, {"B", "1", "2"}},
         {"Key", "B"},
         {{"k1", "0.5"}},
         {"\nERROR cannot find column 'Id' on pin 0", "\nERROR cannot find column 'A' on pin 0"}},
        {"probability text on a later row",
         true,
         kProductColumns,
         {{"A", "1", "2"}, {"B", "1", "2"}},
         customers,
         {{"k1", "0.5", "0.5"}, {"k2", "0.1", "n/a"}},
         {"\nERROR probability is not a number: 'n/a'"}},
        {"probability above 1",
         true,
         kProductColumns,
         {{"A", "1", "2"}, {"B", "1", "2"}},
         customers,
         {{"k1", "0.5", "0.5"}, {"k2", "1.5", "0.5"}},
         {"\nERROR probability of 'A' for customer 'k2' is 1.5; a probability lies between 0 "
          "and 1"}},
        {"probability below 0",
         true,
         kProductColumns,
         {{"A", "1", "2"}, {"B", "1", "2"}},
         customers,
         {{"k1", "0.5", "-0.01"}},
         {"\nERROR probability of 'B' for customer 'k1' is -0.01; a probability lies between 0 "
          "and 1"}},
        {"revenue beyond the float range",
         true,
         kProductColumns,
         {{"A", "1e39", "2"}, {"B", "1", "2"}},
         customers,
         oneCustomer,
         {"\nERROR expected revenue of 'A' for customer 'k1' is too large for the solver: "
          "probability 0.5 x margin 1e+39"}},
        {"a name twice on pin 1",
         false,
         kProductColumns,
         {{"A", "1", "2"}, {"B", "1", "0"}, {"B", "2", "2"}},
         customers,
         oneCustomer,
         {"\nERROR product 'B' is given twice in column 'ProductName' on pin 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One ad with two listed products passes the checks at run start, so that each failure
        // below comes from reading the tables.
        auto op = listedOperator({"A", "B"}, 1);
        op->parameters.useNameFromList = c.useNameFromList;
        const RunResult result
            = run(*op, c.products, c.customerColumns, c.customers, false, c.productColumns);
        // Failed, not Refused: the run had started before the tables turned out to be wrong.
        EXPECT_EQ(result.outcome, RunOutcome::Failed);
        EXPECT_EQ(result.errors, c.errors);
        // Nothing may be written, even where the bad value stands in the second customer's row and
        // the first was fine.
        EXPECT_TRUE(result.table.rows.isEmpty());
        EXPECT_EQ(op->errorFlag, 1);
    }
}

TEST(AssignmentLoading, ProductListedTwiceIsRefusedAtRunStart) {
    // Three names for one ad pass the check on the number of ads, which leaves the repeated name
    // as the only reason to refuse.
    auto op = listedOperator({"A", "B", "A"}, 1);
    const RunResult result
        = run(*op, {{"A", "1", "2"}, {"B", "1", "2"}}, {"Id", "A", "B"}, {{"k1", "0.5", "0.5"}});
    // The list can be judged without any table, so the outcome is Refused, whereas a name repeated
    // on pin 1 is found only by reading and gives Failed.
    EXPECT_EQ(result.outcome, RunOutcome::Refused);
    EXPECT_EQ(result.errors, QStringList{"\nERROR product 'A' is given twice in productList"});
}

TEST(AssignmentLoading, MissingCustomerColumnIsFoundInTheLayoutPass) {
    auto op = listedOperator({"A", "B"}, 1);
    RecordingLogSink log;
    TableRunBinding tables;
    tables.setInput(1, kProductColumns, {{"A", "1", "2"}, {"B", "1", "2"}});
    // The customer table has no rows, so the missing column has to be found from the column names
    // alone.
    tables.setInput(0, {"Id", "A"}, {});
    EXPECT_EQ(runAsHost(*op, tables), RunOutcome::Failed);
    // A single line: the host's first pass, which only works out the layout, already fails, and
    // the full run does not follow to report it again.
    EXPECT_EQ(log.texts(1), QStringList{"\nERROR cannot find column 'B' on pin 0"});
}

TEST(AssignmentLoading, StopWhileCustomersAreReadSolvesNothing) {
    const GeneratedProblem g = generate(50, 4, 2.0, 1, 3);
    auto op = listedOperator(g.names, 1);
    RecordingLogSink log;
    TableRunBinding tables;
    tables.setInput(1, kProductColumns, g.products);
    tables.setInput(0, g.customerColumns, g.customers);
    // 20 lies between the 4 product rows and the 54 rows in all, so the stop comes while customers
    // are still being read.
    tables.stopAfterRowsRead(20);
    // Stopped, as opposed to StoppedWithResult: there is no solution yet that could be written.
    EXPECT_EQ(runOperator(*op, tables), RunOutcome::Stopped);
    EXPECT_TRUE(tables.output(0).rows.isEmpty());
    // The solver's first line, Computing Initial solution, is at level 3, so an empty list shows
    // that solving never began.
    EXPECT_TRUE(log.texts(3).isEmpty()) << log.texts(3).join('|').toStdString();
}

TEST(AssignmentRun, ValuesOutOfRangeRunAsTheirFallBackWithAWarning) {
    QString error;
    // The values come from XML because a bool field could not hold the 2 and 3 given for the two
    // flags. The element is read before run() sets up its sink, yet the warnings about the flags
    // are expected in the result, so the operator has to keep them until the run.
    const XMLNode element = XMLNode::parseString(
        QStringLiteral("<AssignmentSolver nAds='1' primaryKey='Id' nIter='0' "
                       "nIterDiversification='-3' stoppinCriteriaNIterWithoutImprovements='-1' "
                       "highLevelIteration='-2' tabuListSize='-5' stopInnerLoop='-1' "
                       "rhoStartPercentile='1.5' intensification='2' lagrangianStart='3'>"
                       "<StringList><s>A</s>"
                       "</StringList></AssignmentSolver>"),
        &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    AssignmentSolver op(element, nullptr);
    const RunResult result = run(op, {{"A", "1", "2"}}, {"Id", "A"}, {{"k1", "0.5"}});
    ASSERT_EQ(result.outcome, RunOutcome::Succeeded) << result.errors.join("|").toStdString();
    // A value out of range goes to the nearest one allowed: 1 for the two iteration counts, 0 for
    // the other integers, and 1 for a percentile of 1.5. Flags other than 0 and 1 count as 1. The
    // order of the warnings is checked as well, with the flags first.
    EXPECT_EQ(result.warnings,
              (QStringList{"intensification is 2, which it cannot hold; the run uses 1",
                           "lagrangianStart is 3, which it cannot hold; the run uses 1",
                           "nIter is 0, below 1; the run uses 1",
                           "nIterDiversification is -3, below 1; the run uses 1",
                           "stoppinCriteriaNIterWithoutImprovements is -1, below 0; the run uses 0",
                           "highLevelIteration is -2, below 0; the run uses 0",
                           "tabuListSize is -5, below 0; the run uses 0",
                           "stopInnerLoop is -1, below 0; the run uses 0",
                           "rhoStartPercentile is 1.5, outside 0 to 1; the run uses 1"}));
    // highLevelIteration 0: no complex search; lagrangianStart 1: the bound's lines.
    EXPECT_FALSE(result.infos.join('|').contains(QLatin1String("complex tabu-search")));
    EXPECT_TRUE(result.infos.join('|').contains(QLatin1String("Lagrangian bound: iteration")));
}

TEST(AssignmentLoading, EmptyCustomerTableEndsTheRunQuietly) {
    auto op = listedOperator({"A", "B"}, 1);
    // No customers is not an error, unlike no product rows. The output still gets its full set of
    // columns, so that whatever follows sees the usual layout.
    const RunResult result = run(*op, {{"A", "1", "2"}, {"B", "1", "2"}}, {"Id", "A", "B"}, {});
    EXPECT_EQ(result.outcome, RunOutcome::Succeeded);
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_TRUE(result.table.rows.isEmpty());
    EXPECT_EQ(result.table.columns, (QStringList{"Id", "A", "B", "ER_A", "ER_B", "ER"}));
}

TEST(AssignmentOutput, WritesFlagsRevenuesTotalAndZeroQuantityColumns) {
    // Product C has no capacity: left out of the search whatever its margin holds, and written
    // as a last column of "0". Unlisted product rows are ignored.
    auto op = listedOperator({"A", "B", "C"}, 1);
    // The customer columns stand in the order B, A, while the products are listed as A, B: columns
    // are found by name, so 0.2 belongs to B and 0.5 to A. There is no column for C, and none is
    // needed, since a product without capacity takes no part in the search.
    const RunResult result = run(
        *op, {{"A", "10", "1"}, {"B", "5", "1"}, {"C", "n/a", "0"}, {"Unlisted", "huh", "what"}},
        {"Id", "B", "A"}, {{"k1", "0.2", "0.5"}});
    ASSERT_EQ(result.outcome, RunOutcome::Succeeded) << result.errors.join("|").toStdString();
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(result.table.columns, (QStringList{"Id", "A", "B", "ER_A", "ER_B", "ER", "C"}));
    ASSERT_EQ(result.table.rows.size(), 1);
    const QStringList &row = result.table.rows[0];
    EXPECT_EQ(row[0], "k1");
    EXPECT_EQ(row[1], "1");
    EXPECT_EQ(row[2], "0");
    // A brings 0.5 * 10 = 5 and B 0.2 * 5 = 1. With one ad per customer A is given, so ER is 5,
    // while the revenue of B is still shown.
    EXPECT_NEAR(number(row[3]), 5.0, 1e-5);
    EXPECT_NEAR(number(row[4]), 1.0, 1e-5);
    EXPECT_NEAR(number(row[5]), 5.0, 1e-5);
    EXPECT_EQ(row[6], "0");
    // Only the revenue columns are declared as numbers. The key, the flags and the column of the
    // product without capacity keep type 0.
    for (int column : {3, 4, 5})
        EXPECT_EQ(result.metas.value(column).type, kMetaDouble) << column;
    for (int column : {0, 1, 2, 6})
        EXPECT_EQ(result.metas.value(column).type, 0) << column;
}

TEST(AssignmentOutput, CustomerWithoutProductsKeepsItsRevenues) {
    // One unit of A for two customers: the second gets nothing but still shows its revenues.
    auto op = listedOperator({"A"}, 1);
    // The single unit goes to k1, worth 0.5 * 4 = 2, ahead of k2, worth 0.25 * 4 = 1. The row of
    // k2 shows that ER_A is what the product would bring, 1, whereas ER counts only what was
    // assigned, 0.
    const RunResult result
        = run(*op, {{"A", "4", "1"}}, {"Id", "A"}, {{"k1", "0.5"}, {"k2", "0.25"}, {"k3", "0"}});
    ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
    ASSERT_EQ(result.table.rows.size(), 3);
    EXPECT_EQ(result.table.rows[0][1], "1");
    EXPECT_EQ(result.table.rows[1][1], "0");
    EXPECT_NEAR(number(result.table.rows[1][2]), 1.0, 1e-5);
    EXPECT_EQ(number(result.table.rows[1][3]), 0.0);
}

TEST(AssignmentOutput, LayoutOnlyPassWritesThePlaceholderRow) {
    auto op = listedOperator({"A", "B", "C"}, 1);
    const RunResult result = run(*op, {{"A", "10", "1"}, {"B", "5", "1"}, {"C", "1", "0"}},
                                 {"Id", "A", "B"}, {{"k1", "0.5", "0.2"}}, true);
    EXPECT_EQ(result.outcome, RunOutcome::Succeeded);
    // The same columns as a full run would give, with C moved to the end for its quantity of 0.
    // The layout therefore depends on the values on pin 1, not just on the column names.
    EXPECT_EQ(result.table.columns, (QStringList{"Id", "A", "B", "ER_A", "ER_B", "ER", "C"}));
    ASSERT_EQ(result.table.rows.size(), 1);
    const QStringList &row = result.table.rows[0];
    // The key is a placeholder, not k1: this pass does not write any customer's own row.
    EXPECT_EQ(row[0], "a");
    EXPECT_EQ(row[1], "0");
    EXPECT_EQ(row[2], "0");
    for (int column : {3, 4, 5})
        EXPECT_EQ(number(row[column]), 0.0);
    EXPECT_EQ(row[6], "0");
    EXPECT_TRUE(result.infos.isEmpty()) << "nothing is solved";
}

TEST(AssignmentOutput, NoProductWithCapacityGivesEmptyAssignmentsAndAWarning) {
    auto op = listedOperator({"A", "B"}, 1);
    // A negative quantity counts as no capacity, just as 0 does. Both products leave the search,
    // so neither gets an ER_ column and only the key, ER and the two columns of 0 remain.
    const RunResult result = run(*op, {{"A", "10", "0"}, {"B", "5", "-0.5"}}, {"Id", "A", "B"},
                                 {{"k1", "0.5", "0.2"}, {"k2", "0.1", "0.9"}});
    ASSERT_EQ(result.outcome, RunOutcome::Succeeded) << result.errors.join("|").toStdString();
    EXPECT_EQ(result.warnings, QStringList{"Assignment WARNING: no product can be assigned"});
    // Zero-quantity products are gathered from the last listed to the first.
    EXPECT_EQ(result.table.columns, (QStringList{"Id", "ER", "B", "A"}));
    ASSERT_EQ(result.table.rows.size(), 2);
    EXPECT_EQ(result.table.rows[1], (QStringList{"k2", "0", "0", "0"}));
}

TEST(AssignmentOutput, FewerProductsThanXLeaveEveryCustomerEmpty) {
    auto op = listedOperator({"A", "B"}, 2);
    // Two products are wanted per customer, but only A has capacity. One product would leave the
    // customer incomplete, so A is not given although it has 5 units.
    const RunResult result
        = run(*op, {{"A", "10", "5"}, {"B", "5", "0"}}, {"Id", "A", "B"}, {{"k1", "0.5", "0.2"}});
    ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
    EXPECT_EQ(result.warnings, QStringList{"Assignment WARNING: no product can be assigned"});
    ASSERT_EQ(result.table.rows.size(), 1);
    EXPECT_EQ(result.table.rows[0][1], "0");
    // The columns are Id, A, ER_A, ER and B: A still shows its 0.5 * 10 = 5, and ER stays 0.
    EXPECT_NEAR(number(result.table.rows[0][2]), 5.0, 1e-5);
    EXPECT_EQ(number(result.table.rows[0][3]), 0.0);
}

TEST(AssignmentOutput, QuantitiesAreTruncatedWithNamesFromPin1) {
    // Names from pin 1: 2.9 units count as 2.
    auto op = listedOperator({}, 1);
    op->parameters.useNameFromList = false;
    Rows customers;
    // Six customers compete for three units, and each probability is well above 0, so all the
    // capacity is used up. Counting the flags then shows the quantity that the solver worked with.
    for (int c = 0; c < 6; ++c)
        customers.append({QStringLiteral("k%1").arg(c), QString::number(0.9 - 0.1 * c),
                          QString::number(0.85 - 0.1 * c)});
    const RunResult result
        = run(*op, {{"A", "1", "2.9"}, {"B", "2", "1"}}, {"Id", "A", "B"}, customers);
    ASSERT_EQ(result.outcome, RunOutcome::Succeeded) << result.errors.join("|").toStdString();
    EXPECT_EQ(result.table.columns, (QStringList{"Id", "A", "B", "ER_A", "ER_B", "ER"}));
    int first = 0, second = 0;
    for (const QStringList &row : result.table.rows) {
        first += row[1] == QLatin1String("1");
        second += row[2] == QLatin1String("1");
    }
    // Rounding 2.9 up to 3 would give a third customer product A.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

TEST(AssignmentRun, LooseInstanceIsFeasibleAndMatchesItsLog) {
    // The average capacity is 2.0 * 400 * 3 / 8 = 300 units per product, about twice what is
    // needed, so each customer can be expected to get all three products or none.
    const GeneratedProblem g = generate(400, 8, 2.0, 3, 5);
    auto op = listedOperator(g.names, 3);
    const RunResult result = run(*op, g.products, g.customerColumns, g.customers);
    ASSERT_EQ(result.outcome, RunOutcome::Succeeded) << result.errors.join("|").toStdString();
    const double total = checkOutput(g, result.table, 3, true);
    const double logged = lastRoundER(result.infos);
    // The log prints ER with few digits, so the sum over the table is compared with a relative
    // tolerance.
    EXPECT_NEAR(total, logged, 1e-5 * logged);
    EXPECT_EQ(result.infos.first(), QStringLiteral("Computing Initial solution (seed=5)"));
    EXPECT_EQ(result.infos.last(), QStringLiteral("Free-up Tabu temporary working memory space"));
}

TEST(AssignmentRun, TightInstanceNeverExceedsACapacityAndWarns) {
    // The capacity is about half the demand of 300 * 2 = 600 units, so some customers must go
    // without. checkOutput is therefore told not to insist on complete customers, but still checks
    // that no product is given out too often.
    const GeneratedProblem g = generate(300, 6, 0.5, 2, 8);
    auto op = listedOperator(g.names, 2);
    const RunResult result = run(*op, g.products, g.customerColumns, g.customers);
    ASSERT_EQ(result.outcome, RunOutcome::Succeeded) << result.errors.join("|").toStdString();
    const double total = checkOutput(g, result.table, 2, false);
    // The headline sums the output up: its ER, and the customers who got their products.
    int served = 0;
    // Looks only at the flag columns and compares whole cells, so a revenue that happens to
    // contain a 1 is not counted. A customer counts once, however many products they hold.
    for (const QStringList &row : result.table.rows)
        served += row.mid(1, g.names.size()).contains("1") ? 1 : 0;
    ASSERT_EQ(result.headline.size(), 2);
    EXPECT_EQ(result.headline[0].first, "ER");
    EXPECT_NEAR(number(result.headline[0].second), total, 1e-5 * total);
    EXPECT_EQ(result.headline[1],
              qMakePair(QString("customers served"), QStringLiteral("%1 of 300").arg(served)));
    EXPECT_LT(served, 300);
    ASSERT_EQ(result.warnings.size(), 1);
    // Only the start of the warning is compared, since what follows depends on the problem.
    EXPECT_TRUE(result.warnings[0].startsWith(
        "Assignment WARNING: There will be some customers without any products: "));
}

TEST(AssignmentRun, SameSeedSameOutputAndRunsAgain) {
    const GeneratedProblem g = generate(250, 7, 1.2, 2, 13);
    auto op = listedOperator(g.names, 2);
    op->parameters.seed = 99;
    const RunResult first = run(*op, g.products, g.customerColumns, g.customers);
    // The same operator again: run end left nothing behind.
    const RunResult second = run(*op, g.products, g.customerColumns, g.customers);
    ASSERT_EQ(first.outcome, RunOutcome::Succeeded);
    ASSERT_EQ(second.outcome, RunOutcome::Succeeded);
    EXPECT_EQ(first.table.rows, second.table.rows);
    // The progress lines are compared too. They show a difference in how the search went even
    // where both runs end in the same table.
    EXPECT_EQ(first.infos, second.infos);
    EXPECT_EQ(first.infos.first(), QStringLiteral("Computing Initial solution (seed=99)"));
}

TEST(AssignmentRun, ParametersEditedDuringARunWaitForTheNextRun) {
    const GeneratedProblem g = generate(60, 4, 1.0, 2, 21);
    auto op = listedOperator(g.names, 2);
    // The reference run, made before any edit. The edited run has to repeat its table and its log
    // line for line.
    const RunResult untouched = run(*op, g.products, g.customerColumns, g.customers);
    ASSERT_EQ(untouched.outcome, RunOutcome::Succeeded);

    {
        // In a block of its own, so that this sink is gone before run() sets up another one below.
        RecordingLogSink log;
        // The edit comes with the first row request, when the run has started but has not yet
        // received a row. A run that still looked at the live parameters would fail on the missing
        // columns, or show another seed and a complex search in its log.
        EditingTables tables([&] {
            op->parameters.primaryKey = QStringLiteral("Missing");
            op->parameters.productName = QStringLiteral("Missing");
            op->parameters.seed = 77;
            op->parameters.highLevelIteration = 1;
        });
        tables.setInput(1, kProductColumns, g.products);
        tables.setInput(0, g.customerColumns, g.customers);
        EXPECT_EQ(runOperator(*op, tables), RunOutcome::Succeeded);
        EXPECT_EQ(tables.output(0).columns, untouched.table.columns);
        EXPECT_EQ(tables.output(0).rows, untouched.table.rows);
        EXPECT_EQ(log.texts(3), untouched.infos);
    }

    const RunResult next = run(*op, g.products, g.customerColumns, g.customers);
    EXPECT_EQ(next.outcome, RunOutcome::Failed);
    // Now the edited names count. The key column is missing as well, but the error on pin 1 ends
    // the run before pin 0 is complained about.
    EXPECT_EQ(next.errors, QStringList{"\nERROR cannot find column 'Missing' on pin 1"});
}

namespace {

/// The number after marker in text, up to the next blank, comma or closing parenthesis.
double numberAfter(const QString &text, const QString &marker) {
    const int at = text.indexOf(marker);
    EXPECT_GE(at, 0) << text.toStdString();
    const int begin = at + marker.size();
    // The end of the text also ends the number. From a line that ends in (ER=12.5) the marker ER=
    // gives 12.5, without the parenthesis.
    int end = begin;
    while (end < text.size() && !QStringLiteral(" ,)").contains(text[end]))
        ++end;
    return number(text.mid(begin, end - begin));
}

/// The lines that start with prefix.
QStringList linesStartingWith(const QStringList &infos, const QString &prefix) {
    QStringList found;
    for (const QString &line : infos)
        if (line.startsWith(prefix))
            found.append(line);
    return found;
}

/// Limits the process's address space as `ulimit -v` would, to extra bytes above what it holds.
void limitAddressSpaceToHeldPlus(std::size_t extra) {
    // The first number in statm is the size of the whole address space in pages, hence the
    // multiplication by the page size.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlim_t bytes = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(extra);
    // Sets the soft and the hard limit alike, and an ordinary process cannot raise its hard limit
    // again. Call this only in a child process that is about to end.
    const rlimit limit{bytes, bytes};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
}

} // namespace

TEST(AssignmentRun, WrittenSolutionIsLoggedWhenItDiffersFromTheLastRound) {
    struct Case {
        const char *name;
        int C, P;
        double share;
        int X;
        unsigned seed;
        bool repaired; ///< the last round still holds incomplete customers
    };
    // With a share of 0.7 the 500 customers want 1500 products, but only about 1050 units exist,
    // so the last round still holds incomplete customers that must be repaired before writing. The
    // loose case has about twice the units needed and nothing to repair.
    const Case cases[] = {{"tight", 500, 8, 0.7, 3, 3, true}, {"loose", 400, 8, 2.0, 3, 5, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const GeneratedProblem g = generate(k.C, k.P, k.share, k.X, k.seed);
        auto op = listedOperator(g.names, k.X);
        const RunResult result = run(*op, g.products, g.customerColumns, g.customers);
        ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
        // Feasible in both cases: whatever the last round looked like, the repaired table gives
        // each customer three products or none.
        const double total = checkOutput(g, result.table, k.X, true);
        const QStringList written = linesStartingWith(result.infos, "Written solution: ");
        const QStringList rounds = linesStartingWith(result.infos, "  Tabu-swap round");
        ASSERT_FALSE(rounds.isEmpty());
        // Guards the cases themselves: should a change to the search make the tight run end
        // without violations, this fails instead of the repair going untested.
        EXPECT_EQ(!rounds.last().contains(QLatin1String("nViolations=0 ")), k.repaired);
        if (!k.repaired) {
            // The last round's line already describes the written table, so a second line would
            // only repeat it.
            EXPECT_TRUE(written.isEmpty());
            continue;
        }
        ASSERT_EQ(written.size(), 1);
        // Just before the closing line, with the table's ER and no violation.
        EXPECT_EQ(result.infos[result.infos.size() - 2], written[0]);
        EXPECT_NEAR(numberAfter(written[0], "ER="), total, 1e-5 * total);
        EXPECT_TRUE(written[0].endsWith(QLatin1String("  nViolations=0")));
    }
}

TEST(AssignmentRun, LagrangianStartWritesAFeasibleTableAndItsResultLine) {
    struct Case {
        int C, P;
        double share;
        int X, highLevelIteration;
        unsigned seed;
    };
    // Covers one product per customer and several, capacity below and above the demand, and runs
    // with and without the complex search. The last case is very small: 0.3 * 40 * 4 / 9 is about
    // 5.3, so its quantities lie between 2 and 7.
    const Case cases[] = {{300, 6, 0.5, 1, 0, 31}, {300, 6, 1.5, 1, 1, 32}, {250, 8, 0.6, 3, 0, 33},
                          {250, 8, 2.0, 3, 1, 34}, {200, 5, 0.7, 2, 0, 35}, {40, 9, 0.3, 4, 1, 36}};
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << k.seed);
        const GeneratedProblem g = generate(k.C, k.P, k.share, k.X, k.seed);
        auto op = listedOperator(g.names, k.X);
        op->parameters.lagrangianStart = true;
        op->parameters.highLevelIteration = k.highLevelIteration;
        const RunResult result = run(*op, g.products, g.customerColumns, g.customers);
        ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
        const double total = checkOutput(g, result.table, k.X, true);

        const QStringList bound = linesStartingWith(result.infos, "Lagrangian bound: iteration ");
        const QStringList flow = linesStartingWith(result.infos, "Transport flow: ER=");
        const QStringList gap = linesStartingWith(result.infos, "Best solution ER=");
        const QStringList optimal = linesStartingWith(result.infos, "the solution is optimal (ER=");
        ASSERT_FALSE(bound.isEmpty());
        ASSERT_EQ(flow.size(), 1);
        // One product each is a transportation problem: the flow proves its optimum.
        ASSERT_EQ(optimal.size() + gap.size(), 1);
        if (k.X == 1) {
            ASSERT_EQ(optimal.size(), 1);
        }
        const QString &last = optimal.isEmpty() ? gap[0] : optimal[0];
        // The searches follow the flow only when the complex one is asked for; the result
        // line then comes before the memory line.
        const bool searched = optimal.isEmpty() && k.highLevelIteration > 0;
        EXPECT_EQ(result.infos[result.infos.size() - (searched ? 2 : 1)], last);
        // The start is the flow's placement, never below the bound's fill, and the searches
        // never end below it.
        EXPECT_GE(numberAfter(flow[0], "ER="), numberAfter(bound.last(), "feasible ER ") - 0.01);
        EXPECT_GE(total, numberAfter(flow[0], "ER=") - 0.01);
        // The line shows ER with two decimals, so it may be off by half a cent, plus a little for
        // the summing of a large total.
        EXPECT_NEAR(numberAfter(last, "ER="), total, 0.005 + 1e-9 * total);
        // The headline repeats the result line: "optimal", or its gap and bound to the letter.
        EXPECT_EQ(result.headline[0].first, "ER");
        if (gap.isEmpty()) {
            ASSERT_EQ(result.headline.size(), 3);
            EXPECT_EQ(result.headline[1], (QPair<QString, QString>{"optimal", ""}));
            continue;
        }
        ASSERT_EQ(result.headline.size(), 4);
        // Cuts the gap and the bound out of the line as text. From ER=90.00 is within 10 % of the
        // upper bound 100.00, the parts are 10 and 100.00. They stay text because the headline has
        // to repeat them letter for letter, not just in value.
        const QStringList within = gap[0]
                                       .section(QStringLiteral(" is within "), 1)
                                       .split(QStringLiteral(" % of the upper bound "));
        ASSERT_EQ(within.size(), 2);
        EXPECT_EQ(result.headline[1], (QPair<QString, QString>{"gap", within[0] + "%"}));
        EXPECT_EQ(result.headline[2], (QPair<QString, QString>{"upper bound", within[1]}));
        const double upperBound = numberAfter(gap[0], "upper bound ");
        EXPECT_GE(upperBound, total);
        // What follows the bound's last line may lower the upper bound but never raise it.
        EXPECT_LE(upperBound, numberAfter(bound.last(), "upper bound "));
        // The bound is shown rounded up to a cent, which may widen the recomputed gap by as much.
        EXPECT_GE(numberAfter(gap[0], "within "),
                  100.0 * (upperBound - 0.01 - total) / upperBound - 1e-4);
    }
}

TEST(AssignmentRun, LagrangianStartSameSeedSameOutput) {
    const GeneratedProblem g = generate(300, 7, 0.8, 2, 41);
    auto op = listedOperator(g.names, 2);
    op->parameters.lagrangianStart = true;
    op->parameters.highLevelIteration = 1;
    const RunResult first = run(*op, g.products, g.customerColumns, g.customers);
    const RunResult second = run(*op, g.products, g.customerColumns, g.customers);
    ASSERT_EQ(first.outcome, RunOutcome::Succeeded);
    EXPECT_EQ(first.table.rows, second.table.rows);
    // Progress lines of the bound come with the clock (one a second at most); the bound's last
    // line and everything else come the same.
    auto withoutProgress = [](QStringList infos) {
        const QStringList bound = linesStartingWith(infos, "Lagrangian bound: iteration ");
        infos.removeIf([&](const QString &line) {
            return line.startsWith(QLatin1String("Lagrangian bound: iteration "))
                   && line != bound.last();
        });
        return infos;
    };
    EXPECT_EQ(withoutProgress(first.infos), withoutProgress(second.infos));
}

TEST(AssignmentRun, StopDuringTheBoundWritesItsFeasibleStart) {
    // The dialog's stop asks the solver to finish early with what it has, and the run still counts
    // as Succeeded. The host's stop gives StoppedWithResult. The written table must be feasible in
    // both cases.
    enum class Stop { Dialog, Host };
    const GeneratedProblem g = generate(400, 8, 0.6, 3, 43);
    for (Stop stop : {Stop::Dialog, Stop::Host}) {
        SCOPED_TRACE(stop == Stop::Dialog ? "Stop All Computations ASAP" : "host stop");
        auto op = listedOperator(g.names, 3);
        op->parameters.lagrangianStart = true;
        op->parameters.highLevelIteration = 2;
        TableRunBinding tables;
        tables.setInput(1, kProductColumns, g.products);
        tables.setInput(0, g.customerColumns, g.customers);
        // The solver's first line comes just before the bound starts.
        RecordingLogSink log([&](int level, const QString &text) {
            if (level != 3 || !text.startsWith(QLatin1String("Computing Initial solution")))
                return;
            if (stop == Stop::Dialog)
                op->continueAll.store(0);
            else
                tables.stop();
        });
        const RunOutcome outcome = runOperator(*op, tables);
        const QStringList infos = log.texts(3);
        EXPECT_EQ(outcome,
                  stop == Stop::Dialog ? RunOutcome::Succeeded : RunOutcome::StoppedWithResult);

        // Even when stopped this early, each customer has three products or none, within the
        // capacities, so the fill found along with the bound is usable as it is.
        const double total = checkOutput(g, tables.output(0), 3, true);
        EXPECT_GT(total, 0.0);
        EXPECT_TRUE(linesStartingWith(infos, "Starting simple tabu-search").isEmpty());
        EXPECT_TRUE(linesStartingWith(infos, "Transport flow:").isEmpty());
        ASSERT_GE(infos.size(), 4);
        // The order at the end of the log is fixed: the bound's last line, the initial solution,
        // then the verdict. Neither the transport flow nor a search comes in between.
        EXPECT_TRUE(
            infos[infos.size() - 3].startsWith(QLatin1String("Lagrangian bound: iteration ")));
        EXPECT_TRUE(infos[infos.size() - 2].startsWith(QLatin1String("Initial solution: ER=")));
        EXPECT_NEAR(numberAfter(infos.last(), "Best solution ER="), total, 0.005 + 1e-9 * total);
    }
}

TEST(AssignmentRun, NegativeMarginsAreWarnedAndNeverWriteLessThanTheRunMet) {
    // One customer whose only product loses money: the start gives nothing, the repair gives
    // the product to fill the customer; nothing is what is written.
    auto single = listedOperator({"A"}, 1);
    TableRunBinding tables;
    tables.setInput(1, kProductColumns, {{"A", "-6.98", "5"}});
    tables.setInput(0, {"Id", "A"}, {{"c1", "0.835"}});
    RecordingLogSink log;
    ASSERT_EQ(runAsHost(*single, tables), RunOutcome::Succeeded);
    // The revenue is 0.835 * -6.98 = -5.8283. The long text is that value held in single precision
    // and printed as a double. The flag and ER are 0 because giving nothing beats a loss.
    EXPECT_EQ(tables.output().rows, (Rows{{"c1", "0", "-5.828299985656738", "0"}}));
    EXPECT_EQ(log.texts(2), QStringList{"WARNING product 'A' has a negative margin (-6.98): "
                                        "giving it lowers the expected revenue"})
        << "one warning, from the full run only";

    // A revenue of 0 loses nothing, though its ER, the offset taken off in double, reads a hair
    // below 0: customers served with only such products stay served.
    auto zero = listedOperator({"A", "B"}, 2);
    // A has margin 0 and B has probability 0, so each revenue here is 0. Both products must still
    // be given, since two are wanted. Treating a total slightly below 0 as a loss would empty
    // these rows.
    const RunResult free = run(*zero, {{"A", "0", "5"}, {"B", "2", "5"}}, {"Id", "A", "B"},
                               {{"c1", "0.5", "0"}, {"c2", "0.25", "0"}});
    ASSERT_EQ(free.outcome, RunOutcome::Succeeded);
    EXPECT_EQ(free.table.rows[0].mid(0, 3), (QStringList{"c1", "1", "1"}));
    EXPECT_EQ(free.table.rows[1].mid(0, 3), (QStringList{"c2", "1", "1"}));
    EXPECT_TRUE(free.warnings.isEmpty()) << free.warnings.join('\n').toStdString();

    // Products of both signs: whatever the searches end with, the table earns at least what the
    // best feasible solution the log reports did, and at least nothing.
    struct Case {
        const char *name;
        int highLevelIteration;
        bool lagrangianStart;
    };
    const Case settings[] = {{"simple", 0, false}, {"complex", 1, false}, {"lagrangian", 0, true}};
    for (unsigned seed = 51; seed < 57; ++seed) {
        // The remainder of seed by 3 picks one of three sizes: 60 customers with share 0.4, 130
        // with 0.9 and 200 with 1.4. The seeds 51 to 56 go through each size twice.
        GeneratedProblem g = generate(60 + int(seed % 3) * 70, 5, 0.4 + 0.5 * (seed % 3), 2, seed);
        QStringList expectedWarnings;
        // Products 0, 2 and 4 lose money, while 1 and 3 still earn. That leaves just enough
        // products of value to make up the two wanted per customer.
        for (int p = 0; p < g.products.size(); p += 2) {
            // The sign is put before the existing text, so the warning can be expected to quote
            // the margin exactly as the table gives it.
            g.products[p][1] = "-" + g.products[p][1];
            expectedWarnings << QStringLiteral("WARNING product '%1' has a negative margin (%2): "
                                               "giving it lowers the expected revenue")
                                    .arg(g.names[p], g.products[p][1]);
        }
        for (const Case &k : settings) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << k.name);
            auto op = listedOperator(g.names, 2);
            op->parameters.highLevelIteration = k.highLevelIteration;
            op->parameters.lagrangianStart = k.lagrangianStart;
            const RunResult result = run(*op, g.products, g.customerColumns, g.customers);
            ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
            const double total = checkOutput(g, result.table, 2, true);
            // Only the margin warnings are compared, as the tight problems may also warn about
            // customers without products.
            EXPECT_EQ(linesStartingWith(result.warnings, "WARNING product "), expectedWarnings);
            // Starts at 0 because giving nothing to anyone is always possible, so a table that
            // loses money fails even if the log shows no feasible solution.
            double best = 0.0;
            // Picks up only solutions without violations. An infeasible round may show a higher ER
            // that no valid table could reach.
            static const QRegularExpression feasible("ER=(\\S+)\\s+nViolations=0\\b");
            for (const QString &line : result.infos) {
                const QRegularExpressionMatch match = feasible.match(line);
                if (match.hasMatch())
                    best = std::max(best, number(match.captured(1)));
            }
            // The log gives 6 digits.
            EXPECT_GE(total, best - 1e-5 * std::max(1.0, best));
        }
    }
}

TEST(AssignmentRun, HostKeepsOnlyTheListedProductsForTheFullRun) {
    // The listed products among many others, one of them given twice: the later row counts.
    Rows products;
    // The rows for A and B are spread far apart among 3000 others, and the row that counts for A
    // comes at the very end, so no early part of the table is enough.
    for (int i = 0; i < 3000; ++i) {
        products.append({QStringLiteral("other%1").arg(i), "1", "9"});
        if (i == 1000)
            products.append({"A", "3", "1"});
        if (i == 2000)
            products.append({"B", "2", "2"});
    }
    products.append({"A", "10", "2"});
    const Rows customers{{"c1", "0.5", "0.5"}, {"c2", "0.25", "0.5"}, {"c3", "0.9", "0.1"}};
    auto op = listedOperator({"A", "B"}, 1);
    TableRunBinding tables;
    tables.setInput(1, kProductColumns, products);
    tables.setInput(0, {"Id", "A", "B"}, customers);
    // Runs as the host does, with a pass for the layout before the full run. The first pass has to
    // see all 3003 product rows to find the three that matter.
    ASSERT_EQ(runAsHost(*op, tables), RunOutcome::Succeeded);
    EXPECT_EQ(tables.rowsRead(), 3 + customers.size())
        << "the full run gets the three rows of the listed products again, and the customers";

    auto alone = listedOperator({"A", "B"}, 1);
    TableRunBinding listed;
    listed.setInput(1, kProductColumns, {{"A", "3", "1"}, {"B", "2", "2"}, {"A", "10", "2"}});
    listed.setInput(0, {"Id", "A", "B"}, customers);
    ASSERT_EQ(runAsHost(*alone, listed), RunOutcome::Succeeded);
    // Dropping the other rows must not change the result: a table with just the three rows of A
    // and B, in the same order, gives the same output.
    EXPECT_EQ(tables.output().rows, listed.output().rows);
    // With its last row A brings c1 0.5 * 10 = 5 against 1 from B, and its 2 units go to c1 and
    // c3. With its first row, margin 3 and 1 unit, that unit would be best used on c3, and c1
    // would get B instead.
    EXPECT_EQ(tables.output().rows[0].mid(0, 3), (QStringList{"c1", "1", "0"}))
        << "A's margin is that of its last row";
}

TEST(AssignmentRun, MemoryThatIsNotThereIsTheFatalStop) {
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer reserves terabytes of address space: no limit fits beside it";
    // The customers' keys are what the run holds most of: Qt's strings, which throw when they
    // cannot grow, not the solver's arrays, which stop by themselves.
    Rows customers;
    // 4000 keys of about 4000 characters, at two bytes each, take some 32 MB, while the two
    // probability columns take next to nothing.
    for (int c = 0; c < 4000; ++c)
        customers.append({QString(4000, QLatin1Char('k')) + QString::number(c), "0.5", "0.25"});
    auto op = listedOperator({"A", "B"}, 1);
    TableRunBinding tables;
    tables.setInput(1, kProductColumns, {{"A", "10", "5000"}, {"B", "5", "5000"}});
    tables.setInput(0, {"Id", "A", "B"}, customers);
    // The child starts afresh, so that no memory earlier tests freed is there to be taken.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so the limit does not touch the other tests. If the run
    // gets by with the memory it has, the child exits with 0 and the test fails, since it expects
    // the fatal exit code along with the message on the error stream.
    EXPECT_EXIT(
        {
            limitAddressSpaceToHeldPlus(16u << 20); // half of what the keys take
            runOperator(*op, tables);
            std::exit(0);
        },
        testing::ExitedWithCode(kFatalExitCode), "ERROR: Memory Allocation Error: Aborting...");
}
