// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/bar_chart.h"

#include "host/studio/chart_style.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QHorizontalBarSeries>
#include <QValueAxis>

#include <algorithm>

// Turns sets of values into a Qt chart with one coloured bar set each, upright or lying. The
// values are added first, as the highest of them decides how far the value axis reaches. The
// series then joins the chart before the axes are attached to it, which Qt Charts requires.
// Series, sets and axes end up owned by the chart, so deleting the chart frees them.
QChart *barChart(const BarChart &chart) {
    auto *drawn = new QChart;
    styleChart(drawn, chart.title);

    QAbstractBarSeries *series = chart.horizontal
                                     ? static_cast<QAbstractBarSeries *>(new QHorizontalBarSeries)
                                     : new QBarSeries;
    double highest = 0;
    for (const BarSet &set : chart.sets) {
        auto *bars = new QBarSet(set.name);
        bars->setColor(QColor::fromRgb(set.colour));
        bars->setBorderColor(QColor::fromRgb(set.colour).darker(130));
        bars->setLabelColor(QColor(0x30, 0x30, 0x30)); // beyond the bar's end, on the background
        for (const double value : set.values) {
            bars->append(value);
            highest = std::max(highest, value);
        }
        series->append(bars);
    }
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPrecision(6);
    drawn->addSeries(series);

    auto *categories = new QBarCategoryAxis;
    for (const QString &category : chart.categories)
        categories->append(chartText(category));
    auto *values = new QValueAxis;
    values->setTitleText(chart.valueTitle);
    // Room beyond the highest bar for its label.
    values->setRange(0, highest > 0 ? highest * 1.15 : 1);
    // Works from the range just set, so it must come after it: a highest value of 20 gives 0 to
    // 23, which is then widened to round tick values.
    values->applyNiceNumbers();
    values->setLabelFormat(QStringLiteral("%.4g"));
    drawn->addAxis(categories, chart.horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    drawn->addAxis(values, chart.horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(categories);
    series->attachAxis(values);
    // With a single set, a legend would tell nothing apart.
    drawn->legend()->setVisible(chart.sets.size() > 1);
    drawn->legend()->setAlignment(Qt::AlignBottom);
    return drawn;
}
