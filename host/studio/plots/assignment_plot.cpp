// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/assignment_plot.h"

#include "host/studio/plots/input_table.h"
#include "host/studio/plots/output_columns.h"
#include "host/studio/plots/plot_palette.h"
#include "host/studio/plots/run_record.h"

#include <cmath>
#include <optional>

namespace {

struct Product {
    QString name;
    int given = 0;
    int maximum = 0;
};

/// The products of the output, in its order: the flag columns 1 to P (each with its "ER_"
/// column P + 1 to 2P, then "ER"), then the products of maximum 0, one constant column each.
bool productsOfOutput(const MemoryTable &output, QVector<Product> *products, int *revenue,
                      QString *why) {
    const QStringList &columns = output.columns;
    int count = 0;
    while (1 + count < columns.size()
           && columns[1 + count] != QStringLiteral("ER_") + columns.value(1))
        ++count;
    *revenue = 1 + 2 * count;
    bool laidOut = count > 0 && columns.value(*revenue) == QLatin1String("ER");
    for (int p = 0; p < count && laidOut; ++p)
        laidOut = columns.value(1 + count + p) == QStringLiteral("ER_") + columns[1 + p];
    if (!laidOut) {
        *why = QStringLiteral("the output has no product columns with their 'ER_' columns");
        return false;
    }
    for (int c = 1; c < columns.size(); ++c) {
        if (c <= count || c > *revenue)
            products->append({columns[c], 0, 0});
    }
    for (const QStringList &row : output.rows) {
        for (int p = 0; p < count; ++p) {
            if (row.value(1 + p) == QLatin1String("1"))
                ++(*products)[p].given;
        }
    }
    return true;
}

// A maximum as the solver reads it: the cell as a number, cut to an integer (0 when it is none).
int maximumOf(const OneRow &row, int column) {
    const double value = row.colAsDouble(column);
    return std::isfinite(value) && std::fabs(value) < 2e9 ? int(value) : 0;
}

/// Each product's maximum, from the product table as the solver reads it: with the names from
/// the list, the last row of each name; with the names from the table, its rows of a maximum
/// other than 0 in order, then those of 0.
bool readMaxima(const RunRecord &run, QVector<Product> *products, QString *why) {
    InputTable table;
    QVector<int> columns;
    const QString nameColumn
        = run.parameter(QStringLiteral("productName"), QStringLiteral("ProductName"));
    const QString maximumColumn
        = run.parameter(QStringLiteral("productMaxQuantity"), QStringLiteral("MaxQuantity"));
    if (!table.open(run.inputFiles.value(1), run.separator, why)
        || !table.columns({nameColumn, maximumColumn}, &columns, why))
        return false;
    const QString fromList = run.parameter(QStringLiteral("useNameFromList"), QStringLiteral("1"));
    const bool byName = fromList != QLatin1String("0") && fromList != QLatin1String("false");
    QVector<QPair<QString, int>> rows;
    while (table.next(why))
        rows.append({table.row().col(columns[0]), maximumOf(table.row(), columns[1])});
    if (!why->isEmpty())
        return false;
    if (byName) {
        for (Product &product : *products) {
            for (const auto &[name, maximum] : rows) {
                if (name == product.name)
                    product.maximum = maximum;
            }
        }
        return true;
    }
    int next = 0;
    for (const bool zero : {false, true}) {
        for (const auto &[name, maximum] : rows) {
            if ((maximum == 0) == zero && next < products->size())
                (*products)[next++].maximum = maximum;
        }
    }
    return true;
}

double totalRevenue(const MemoryTable &output, int column) {
    double total = 0;
    for (const QStringList &row : output.rows) {
        double value = 0;
        if (numberCell(row.value(column), &value))
            total += value;
    }
    return total;
}

QString money(double value) { return QString::number(value, 'f', 2); }

} // namespace

bool assignmentCharts(const RunRecord &run, QVector<BarChart> *charts, QString *why) {
    charts->clear();
    QVector<Product> products;
    int revenueColumn = -1;
    if (!productsOfOutput(run.output, &products, &revenueColumn, why)
        || !readMaxima(run, &products, why))
        return false;
    const double revenue = totalRevenue(run.output, revenueColumn);
    const QString sofar = run.outcome == RunOutcome::StoppedWithResult
                              ? QStringLiteral(", the result so far")
                              : QString();

    BarChart quantities;
    quantities.title = QStringLiteral("Customers given each product against its maximum\n%1 "
                                      "customers, expected revenue %2%3")
                           .arg(run.output.rows.size())
                           .arg(money(revenue), sofar);
    quantities.valueTitle = QStringLiteral("Customers");
    BarSet given{QStringLiteral("Given"), kGivenColour, {}};
    BarSet maximum{QStringLiteral("Maximum quantity"), kLimitColour, {}};
    for (const Product &product : products) {
        // Bars of 0 are not to be seen: the category says it.
        quantities.categories.append(
            product.maximum == 0 ? product.name + QStringLiteral("\n(max 0)") : product.name);
        given.values.append(product.given);
        maximum.values.append(product.maximum);
    }
    quantities.sets = {given, maximum};
    charts->append(quantities);

    if (run.upperBound || run.optimal) {
        // A proved optimum is the least of the upper bounds.
        const double bound = run.optimal ? revenue : *run.upperBound;
        BarChart gap;
        gap.horizontal = true;
        // The solver's own gap, from its exact bound and revenue, where the run gave one.
        const double percent
            = run.boundGap.value_or(bound > 0 ? 100 * (bound - revenue) / bound : 0);
        gap.title = run.optimal ? QStringLiteral("Expected revenue against the upper bound\n%1 "
                                                 "is optimal")
                                      .arg(money(revenue))
                                : QStringLiteral("Expected revenue against the upper bound\n%1 "
                                                 "is within %2 % of %3")
                                      .arg(money(revenue), money(percent), money(bound));
        gap.valueTitle = QStringLiteral("Expected revenue");
        gap.categories = {QStringLiteral("Upper bound"), QStringLiteral("Solution")};
        // In cents, as the title gives them (the bars are labelled with their values).
        gap.sets = {{QStringLiteral("Expected revenue"),
                     kGivenColour,
                     {std::round(100 * bound) / 100, std::round(100 * revenue) / 100}}};
        charts->append(gap);
    }
    return true;
}

bool noteBoundHeadline(const RunHeadline &headline, RunRecord *run) {
    std::optional<double> gap;
    std::optional<double> bound;
    for (const auto &[name, value] : headline) {
        double number = 0;
        if (name == QLatin1String("optimal")) {
            run->optimal = true;
            return true;
        }
        if (name == QLatin1String("gap") && value.endsWith(QLatin1Char('%'))
            && numberCell(value.chopped(1), &number))
            gap = number;
        else if (name == QLatin1String("upper bound") && numberCell(value, &number))
            bound = number;
    }
    if (!gap || !bound)
        return false;
    run->boundGap = gap;
    run->upperBound = bound;
    return true;
}
