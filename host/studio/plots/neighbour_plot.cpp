// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/neighbour_plot.h"

#include "host/studio/plots/output_columns.h"
#include "host/studio/plots/plot_axes.h"
#include "host/studio/plots/plot_palette.h"
#include "host/studio/plots/row_sample.h"
#include "host/studio/plots/run_record.h"
#include "host/studio/plots/scatter_bounds.h"

#include <algorithm>
#include <cmath>

namespace {

// Radians in one degree, for std::cos.
constexpr double kDegree = 3.141592653589793 / 180;

// The definition is compared as text, so "1", an empty string and "00" all fall through to L1.
QString distanceNameOf(const QString &definition) {
    if (definition == QLatin1String("0"))
        return QStringLiteral("L2");
    if (definition == QLatin1String("2"))
        return QStringLiteral("0.9 L-infinity + 0.1 L1");
    if (definition == QLatin1String("3"))
        return QStringLiteral("0.95 L-infinity + 0.05 L1");
    if (definition == QLatin1String("4"))
        return QStringLiteral("kilometres on the Earth");
    return QStringLiteral("L1"); // as the operator reads any other definition
}

/// The neighbour columns' indices, NN_Idx_1 onwards; false with *why when there is none.
bool neighbourColumns(const MemoryTable &output, QVector<int> *columns, QString *why) {
    // Columns are found by name, wherever they stand, and the count stops at the first gap:
    // NN_Idx_1, NN_Idx_2 and NN_Idx_4 give two columns.
    for (int i = 1;; ++i) {
        const int column = int(output.columns.indexOf(QStringLiteral("NN_Idx_%1").arg(i)));
        if (column < 0)
            break;
        columns->append(column);
    }
    if (!columns->isEmpty())
        return true;
    *why = QStringLiteral("the output has no column 'NN_Idx_1'");
    return false;
}

// Needs result->k and result->rows set, and outputMatchesRows passed, because output.rows is
// indexed up to the input's row count without a check of its own.
bool readNeighbours(const MemoryTable &output, int thisIndex, const QVector<int> &columns,
                    NeighbourResult *result, QString *why) {
    const int rows = result->rows.count();
    // Sizes the flat table as well as filling it: 3 rows with k = 2 take 6 entries, and row 2's
    // neighbours are at 4 and 5.
    result->neighbours.fill(-1, rows * result->k);
    for (int r = 0; r < rows; ++r) {
        const QStringList &cells = output.rows[r];
        int index = -1;
        // A row too short to have the cell yields a null string, which integerCell refuses. The
        // index must equal the row's place, because neighbours are looked up by that number later.
        if (!integerCell(cells.value(thisIndex), &index) || index != r) {
            *why = QStringLiteral("output row %1 has the This_Idx '%2', not %3")
                       .arg(r + 1)
                       .arg(cells.value(thisIndex))
                       .arg(r);
            return false;
        }
        for (int i = 0; i < result->k; ++i) {
            const QString &cell = cells.value(columns[i]);
            // Only a null cell means no neighbour and keeps the -1; other text must parse as an
            // integer.
            if (cell.isNull())
                continue; // fewer neighbours than k
            int neighbour = -1;
            // neighbourScatter uses this number to index the rows unchecked, so anything outside 0
            // to rows - 1 is refused here.
            if (!integerCell(cell, &neighbour) || neighbour < 0 || neighbour >= rows) {
                *why = QStringLiteral("output row %1 names the neighbour '%2', which is no row")
                           .arg(r + 1)
                           .arg(cell);
                return false;
            }
            result->neighbours[r * result->k + i] = neighbour;
        }
    }
    return true;
}

} // namespace

// The order of the steps matters: the columns give k, the input is read with the run's own
// selection so that its numbering agrees with This_Idx, the keys are compared, and only then are
// the neighbour cells read against the row count. After false, *result may be partly filled.
bool readNeighbourResult(const RunRecord &run, NeighbourResult *result, QString *why) {
    *result = NeighbourResult();
    const MemoryTable &output = run.output;
    QVector<int> columns;
    const int thisIndex = outputColumn(output, QStringLiteral("This_Idx"), why);
    if (thisIndex < 0 || !neighbourColumns(output, &columns, why))
        return false;
    result->k = int(columns.size());
    const RowSelection selection{run.parameter(QStringLiteral("from"), QString()),
                                 run.parameter(QStringLiteral("to"), QString())};
    if (!readScatterRows(run, selection, &result->rows, why)
        || !outputMatchesRows(output, result->rows, why)
        || !readNeighbours(output, thisIndex, columns, result, why))
        return false;
    // A run without the parameter counts as "0", which is named L2, not as the L1 of an unknown
    // definition.
    const QString definition
        = run.parameter(QStringLiteral("distanceDefinition"), QStringLiteral("0"));
    result->earth = definition == QLatin1String("4");
    result->distanceName = distanceNameOf(definition);
    return true;
}

ScatterPlot neighbourScatter(const NeighbourResult &result, const PlotAxes &axes, int x, int y) {
    if (result.earth) {
        x = 1; // the operator reads latitude, then longitude
        y = 0;
    }
    ScatterPlot plot;
    if (result.earth) {
        plot.xTitle = QStringLiteral("Longitude (%1, degrees)").arg(axes.title(x));
        plot.yTitle = QStringLiteral("Latitude (%1, degrees)").arg(axes.title(y));
    } else {
        plot.xTitle = axes.title(x);
        plot.yTitle = axes.title(y);
    }
    // Captures x and y by reference, after the Earth case has replaced them, so points and axis
    // titles use the same axes.
    auto pointOf = [&](int r) {
        const float *row = result.rows.row(r);
        return QPointF(axes.valueOf(x, row), axes.valueOf(y, row));
    };

    const int rowCount = result.rows.count();
    // The sample limits the points and the rows whose links are drawn; the neighbours themselves
    // were found among all rows.
    const QVector<int> drawn = sampleRows(rowCount, kNeighbourRowsDrawn);
    plot.pointDiameter = pointDiameterFor(int(drawn.size()));
    PointGroup rows; // one group: the title says what the points are
    rows.colour = kRowColour;
    ScatterBounds bounds;
    double latitudes = 0;
    for (const int r : drawn) {
        const QPointF point = pointOf(r);
        rows.points.append(point);
        bounds.add(point);
        latitudes += point.y();
        for (int i = 0; i < result.k; ++i) {
            const int neighbour = result.neighbours[r * result.k + i];
            if (neighbour < 0)
                continue;
            // The neighbour may lie outside the sample. It then gets no point of its own, only the
            // end of a link, and the bounds must still include it so that the link is not cut off.
            const QPointF other = pointOf(neighbour);
            plot.edges.append(QLineF(point, other));
            bounds.add(other);
        }
        // Depends on the rows drawn, not on the rows of the run; the number is the same for every
        // pass, so either all drawn rows are labelled or none.
        if (drawn.size() <= kLabelledRows)
            plot.labels.append({point, result.rows.keys[r]});
    }
    plot.groups.append(rows);
    plot.bounds = bounds.padded();
    // A degree of longitude shrinks with the cosine of the latitude: at a mean latitude of 60
    // degrees one unit of x is worth 0.5 units of y. The floor of 0.1 keeps a map near a pole from
    // collapsing in width, and the test for an empty sample avoids dividing by zero.
    if (result.earth && !drawn.isEmpty())
        plot.xUnitInYUnits = std::max(0.1, std::cos(latitudes / double(drawn.size()) * kDegree));

    plot.title = QStringLiteral("The %1 nearest neighbours of %2 rows (%3)")
                     .arg(result.k)
                     .arg(rowCount)
                     .arg(result.distanceName);
    if (drawn.size() < rowCount)
        plot.title += QStringLiteral("\n%1 of the rows drawn at random, with their links")
                          .arg(drawn.size());
    return plot;
}
