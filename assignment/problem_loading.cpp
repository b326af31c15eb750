// SPDX-License-Identifier: LicenseRef-Koralith
// The run up to the solver: the product table of pin 1, then the customers of pin 0 one row per
// call into the paged revenue store, each column and number checked on the way.
#include "assignment/assignment_run.h"

#include "assignment/core/customer_threads.h"
#include "assignment/core/problem.h"
#include "assignment/core/solver.h"
#include "assignment/solved_headline.h"

#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"
#include "plugin/contract/ui_services.h"
#include "plugin/frame/input_columns.h"
#include "plugin/frame/operator_run_control.h"
#include "plugin/frame/run_failure.h"
#include "plugin/support/run_control.h"
#include "plugin/support/thread_count.h"

#include <QLocale>
#include <QSet>

#include <climits>
#include <cmath>
#include <limits>

namespace {

/// A maximum-quantity cell as a count: truncated toward zero, kept inside the int range.
int quantityFrom(double value) {
    const double whole = std::trunc(value);
    if (whole >= double(INT_MAX))
        return INT_MAX;
    if (whole <= double(INT_MIN))
        return INT_MIN;
    return int(whole);
}

QString cellText(const OneRow *row, int column) { return row->col(column); }

} // namespace

bool AssignmentRun::startLoading(ActionItem &op) {
    m_firstCall = false;
    OneRow *row = op.getNextRowFromInPin(1);
    if (!row) {
        failRun(op, QStringLiteral("\nERROR: No table with problem definition on pin 1?"));
        return true;
    }
    int nameColumn = -1;
    int marginColumn = -1;
    int maxColumn = -1;
    if (!locateProductColumns(op, *row, nameColumn, marginColumn, maxColumn))
        return true;
    const bool productsRead
        = m_parameters.useNameFromList
              ? readListedProducts(op, row, nameColumn, marginColumn, maxColumn)
              : readProductsFromPin1(op, row, nameColumn, marginColumn, maxColumn);
    if (!productsRead)
        return true;

    declareOutputLayout(op);
    if (!op.mustComputeFull()) {
        // The host's layout row of pin 0 carries the column names alone: a missing column is
        // found before any customer is read.
        if (OneRow *layout = op.getNextRowFromInPin(0)) {
            if (!locateCustomerColumns(op, *layout))
                return true;
        }
        writePlaceholderRow(op);
        return true;
    }
    warnOfNegativeMargins();

    OneRow *customer = op.getNextRowFromInPin(0);
    if (!customer)
        return true;
    if (!locateCustomerColumns(op, *customer))
        return true;
    op.completionField.store(10);
    return !loadCustomer(op, customer);
}

void AssignmentRun::warnOfNegativeMargins() const {
    for (int i = 0; i < m_productNames.size(); ++i) {
        if (m_productMargins[i] < 0)
            MainUI::addLog(
                MainUI::Warning,
                QStringLiteral("WARNING product '%1' has a negative margin (%2): "
                               "giving it lowers the expected revenue")
                    .arg(m_productNames[i], QString::number(m_productMargins[i], 'g',
                                                            QLocale::FloatingPointShortest)));
    }
}

bool AssignmentRun::locateProductColumns(ActionItem &op, const OneRow &row, int &nameColumn,
                                         int &marginColumn, int &maxColumn) {
    InputColumns columns(op, row, 1);
    nameColumn = columns.find(m_parameters.productName);
    marginColumn = columns.find(m_parameters.productMargin);
    maxColumn = columns.find(m_parameters.productMaxQuantity);
    return columns.allFound();
}

bool AssignmentRun::readProductsFromPin1(ActionItem &op, OneRow *row, int nameColumn,
                                         int marginColumn, int maxColumn) {
    QStringList seen;
    for (; row; row = op.getNextRowFromInPin(1)) {
        QString name = row->col(nameColumn);
        detach(name);
        // Two products of one name would be two columns of that name, and one customer could
        // hold "both": not the X different products every served customer must receive.
        if (seen.contains(name)) {
            failRun(op,
                    QStringLiteral("\nERROR product '%1' is given twice in column '%2' on pin 1")
                        .arg(name, m_parameters.productName));
            return false;
        }
        seen.append(name);
        bool ok = false;
        const double maxValue = row->colAsDouble(maxColumn, &ok);
        if (!ok) {
            failRun(op, QStringLiteral("\nERROR max quantity is not a number: '%1'")
                            .arg(cellText(row, maxColumn)));
            return false;
        }
        // A product without capacity takes no part, whatever its margin holds. Negative
        // quantities count as none: a product cannot be given a negative number of times.
        const int maxQuantity = quantityFrom(maxValue);
        if (maxQuantity <= 0) {
            m_zeroQuantityProducts.append(name);
            continue;
        }
        const double margin = row->colAsDouble(marginColumn, &ok);
        if (!ok) {
            failRun(op, QStringLiteral("\nERROR margin is not a number: '%1'")
                            .arg(cellText(row, marginColumn)));
            return false;
        }
        m_productMaxQuantities.append(maxQuantity);
        m_productNames.append(name);
        m_productMargins.append(margin);
        m_productMinQuantities.append(0);
    }
    return true;
}

bool AssignmentRun::readListedProducts(ActionItem &op, OneRow *row, int nameColumn,
                                       int marginColumn, int maxColumn) {
    enum Status { NotFound, Found, FoundWithoutQuantity };
    const QStringList &list = m_parameters.productList;
    const int n = list.size();
    m_productMargins.fill(0.0, n);
    m_productMinQuantities.fill(0, n);
    m_productMaxQuantities.fill(0, n);
    QVector<Status> status(n, NotFound);
    QStringList unlisted; // the names of pin 1 that no listed product matched, for a misspelling
    QSet<QString> unlistedSeen;

    for (; row; row = op.getNextRowFromInPin(1)) {
        // Only the first listed position of a name can be matched.
        const QString name = row->col(nameColumn);
        const int i = list.indexOf(name);
        if (i < 0) {
            // A table of a million products is looked through once, name by name.
            if (!unlistedSeen.contains(name)) {
                unlistedSeen.insert(name);
                unlisted.append(name);
            }
            // The host need not keep the row for the full run: a large product table of which a
            // few products are listed takes the memory of those few (and of the names).
            op.dropInputRow(1);
            continue;
        }
        // As with names from pin 1, a product without capacity is left out whatever its margin
        // holds, so the quantity is read first.
        bool ok = false;
        const double maxValue = row->colAsDouble(maxColumn, &ok);
        if (!ok) {
            failRun(op, QStringLiteral("\nERROR max quantity is not a number: '%1'")
                            .arg(cellText(row, maxColumn)));
            return false;
        }
        m_productMinQuantities[i] = 0;
        m_productMaxQuantities[i] = quantityFrom(maxValue);
        if (m_productMaxQuantities[i] <= 0) {
            status[i] = FoundWithoutQuantity;
            continue;
        }
        status[i] = Found;
        m_productMargins[i] = row->colAsDouble(marginColumn, &ok);
        if (!ok) {
            failRun(op, QStringLiteral("\nERROR margin is not a number: '%1'")
                            .arg(cellText(row, marginColumn)));
            return false;
        }
    }

    m_productNames = list;
    bool complete = true;
    // A stop cuts the table short: the rows that were not read may hold the names.
    const bool wholeTable = op.runStatus.load() == kRunRunning;
    for (int i = n - 1; i >= 0; --i) {
        if (status[i] == NotFound) {
            failRun(op, QStringLiteral(
                            "\nERROR cannot find Margin, MinQuantity, MaxQuantity for product '")
                            + list[i] + QStringLiteral("' in table on pin 1"));
            // Where the name was looked for, and the host's guess of the name that was meant.
            if (wholeTable)
                MainUI::addUnmatchedNameLog(MainUI::Error,
                                            QStringLiteral("no row of pin 1 has %1 '%2'")
                                                .arg(m_parameters.productName, list[i]),
                                            list[i], unlisted);
            complete = false;
        } else if (status[i] == FoundWithoutQuantity) {
            m_productNames.removeAt(i);
            m_productMargins.removeAt(i);
            m_productMinQuantities.removeAt(i);
            m_productMaxQuantities.removeAt(i);
            m_zeroQuantityProducts.append(list[i]);
        }
    }
    return complete;
}

bool AssignmentRun::locateCustomerColumns(ActionItem &op, const OneRow &row) {
    InputColumns columns(op, row, 0);
    m_keyColumn = columns.find(m_parameters.primaryKey);
    m_probabilityColumns = columns.find(m_productNames);
    return columns.allFound();
}

bool AssignmentRun::loadCustomer(ActionItem &op, OneRow *row) {
    QString key = row->col(m_keyColumn);
    detach(key);
    m_customerKeys.append(key);
    const int nProducts = m_productNames.size();
    const std::size_t first = m_revenuePages.size();
    m_revenuePages.grow(std::size_t(nProducts));
    for (int i = nProducts - 1; i >= 0; --i) {
        bool ok = false;
        const double probability = row->colAsDouble(m_probabilityColumns[i], &ok);
        if (!ok) {
            failRun(op, QStringLiteral("\nERROR probability is not a number: '%1'")
                            .arg(cellText(row, m_probabilityColumns[i])));
            return false;
        }
        if (!(probability >= 0 && probability <= 1)) {
            failRun(op, QStringLiteral("\nERROR probability of '%1' for customer '%2' is %3; a "
                                       "probability lies between 0 and 1")
                            .arg(m_productNames[i], key, cellText(row, m_probabilityColumns[i])));
            return false;
        }
        // The solver keeps revenues as floats and subtracts them: one beyond half their range
        // would make an infinity.
        const double revenue = double(float(probability)) * m_productMargins[i];
        if (std::fabs(revenue) > double(std::numeric_limits<float>::max()) / 2) {
            failRun(op, QStringLiteral("\nERROR expected revenue of '%1' for customer '%2' is too "
                                       "large for the solver: probability %3 x margin %4")
                            .arg(m_productNames[i], key, cellText(row, m_probabilityColumns[i]))
                            .arg(QString::number(m_productMargins[i], 'g',
                                                 QLocale::FloatingPointShortest)));
            return false;
        }
        m_revenuePages.set(first + std::size_t(i),
                           assignment::storedRevenue(probability, m_productMargins[i]));
    }
    return true;
}

void AssignmentRun::solve(ActionItem &op) {
    m_nProducts = m_productNames.size();
    m_nCustomers = m_customerKeys.size();
    // The names were only needed for the layout and the column lookup.
    m_productNames.clear();
    m_zeroQuantityProducts.clear();
    OperatorRunControl run(op);
    // The matrix is copied on the run's threads, and the Lagrangian start runs on them. No more
    // are started than its loops over the customers use: a small problem is solved before a
    // team of idle threads, spinning beside the run's own, would have paid for itself.
    const int threads = prepareRunThreads(
        assignment::threadsForCustomers(m_nCustomers, m_settings.threadCount), run);
    m_revenueMatrix = m_revenuePages.takeContiguous(std::size_t(m_nProducts), threads);
    // Fewer than X products taking part leave no customer a way to receive X different ones:
    // the only feasible answer is the empty assignment.
    if (m_nProducts < m_nAds) {
        MainUI::addLog(MainUI::Warning,
                       QStringLiteral("Assignment WARNING: no product can be assigned"));
        m_bestSolution.reset(m_nCustomers, 1);
        setSolvedHeadline(m_bestSolution, m_revenueMatrix.data(), m_nProducts, std::nullopt);
        return;
    }

    assignment::Problem problem;
    problem.nProducts = m_nProducts;
    problem.nCustomers = m_nCustomers;
    problem.revenue = m_revenueMatrix.data();
    problem.maxQuantities = m_productMaxQuantities.constData();

    assignment::SolvedAssignment solved
        = assignment::solveAssignment(problem, m_settings, run, m_stopFlags);
    m_bestSolution = std::move(solved.solution);
    setSolvedHeadline(m_bestSolution, m_revenueMatrix.data(), m_nProducts, solved.bound);
}
