// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/reduction_plot.h"

#include "host/studio/plots/output_columns.h"
#include "host/studio/plots/plot_axes.h"
#include "host/studio/plots/plot_palette.h"
#include "host/studio/plots/row_sample.h"
#include "host/studio/plots/run_record.h"
#include "host/studio/plots/scatter_bounds.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// A centre's diameter in pixels: its area grows with its weight, up to the heaviest segment's,
// which is smaller when there are many centres, so that they leave the rows in sight.
constexpr double kLargestCentre = 26;
constexpr double kLargestOfManyCentres = 10;

// The limit falls with the square root of the count: up to 21 centres keep 26 pixels, 100 get 120
// / 10 = 12, and from 144 on it stays at 10. Counting at least one centre avoids a division by
// zero.
double largestCentreFor(int centres) {
    return std::clamp(120 / std::sqrt(double(std::max(centres, 1))), kLargestOfManyCentres,
                      kLargestCentre);
}

// A parameter left at its default is absent from the record, so the fallbacks apply then. Any algo
// other than 1, 2 or 3 ends as groups of nearest rows.
QString methodOf(const RunRecord &run) {
    const QString algo = run.parameter(QStringLiteral("algo"), QStringLiteral("0"));
    if (algo == QLatin1String("1"))
        return QStringLiteral("Smart Centers");
    if (algo == QLatin1String("2"))
        return QStringLiteral("k-means");
    if (algo == QLatin1String("3"))
        return QStringLiteral("Smart Centers + k-means");
    return QStringLiteral("groups of %1 nearest rows")
        .arg(run.parameter(QStringLiteral("reductionFactor"), QStringLiteral("1")));
}

/// Ranks the segments in increasing order; false with *why for a cell that is no segment.
bool rankSegments(const MemoryTable &output, int column, ReductionResult *result, QString *why) {
    result->segments.resize(output.rows.size());
    for (int r = 0; r < output.rows.size(); ++r) {
        if (!integerCell(output.rows[r].value(column), &result->segments[r])) {
            *why = QStringLiteral("output row %1 has no segment").arg(r + 1);
            return false;
        }
    }
    // A sorted copy without repeats gives the ranks: segments 7, 3, 7 leave 3, 7, so the rows get
    // 1, 0, 1. Ranks run from 0 to segmentCount - 1 without gaps, so they can index centres and
    // colour groups even when the segment numbers are sparse.
    QVector<int> distinct = result->segments;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    result->segmentCount = int(distinct.size());
    result->segmentRanks.resize(result->segments.size());
    for (int r = 0; r < result->segments.size(); ++r)
        result->segmentRanks[r]
            = int(std::lower_bound(distinct.begin(), distinct.end(), result->segments[r])
                  - distinct.begin());
    return true;
}

/// Each segment's centre and weight, as its first row gives them.
bool readCentres(const MemoryTable &output, int weightColumn, int firstCoordinate,
                 ReductionResult *result, QString *why) {
    // Needs the rows and ranks already in result. Every rank comes from some row, so a full pass
    // fills every centre.
    const int variables = int(result->rows.variables.size());
    result->centres.resize(result->segmentCount);
    QVector<bool> seen(result->segmentCount, false);
    for (int r = 0; r < output.rows.size(); ++r) {
        const int rank = result->segmentRanks[r];
        // Only a segment's first row is parsed; its later rows are skipped unchecked.
        if (seen[rank])
            continue;
        seen[rank] = true;
        SegmentCentre &centre = result->centres[rank];
        centre.segment = result->segments[r];
        const QStringList &cells = output.rows[r];
        bool readable = integerCell(cells.value(weightColumn), &centre.weight);
        centre.at.resize(std::size_t(variables));
        for (int v = 0; v < variables && readable; ++v) {
            double value = 0;
            readable = numberCell(cells.value(firstCoordinate + v), &value);
            centre.at[std::size_t(v)] = float(value);
        }
        if (!readable) {
            *why = QStringLiteral("output row %1 has no weight or centre").arg(r + 1);
            return false;
        }
    }
    return true;
}

} // namespace

// The columns are looked up before the input rows are read, so a missing one fails early. The
// result is reset first and may be left partly filled on failure, so a caller must not use it
// then.
bool readReductionResult(const RunRecord &run, ReductionResult *result, QString *why) {
    *result = ReductionResult();
    const QStringList &variables = run.list;
    const MemoryTable &output = run.output;
    const int segment = outputColumn(output, QStringLiteral("Segment"), why);
    if (segment < 0)
        return false;
    // The clustering algorithms add the weight, the distance and the centre; the N-by-N groups
    // have the segment alone.
    const bool clustered = output.columns.contains(QStringLiteral("Segment_Weight"));
    int weight = -1;
    int firstCoordinate = -1;
    if (clustered) {
        weight = outputColumn(output, QStringLiteral("Segment_Weight"), why);
        const int distance = outputColumn(output, QStringLiteral("DistanceToClosestCenter"), why);
        if (distance < 0)
            return false;
        // The coordinates must follow the distance directly, in the order of the run's variables:
        // with the distance at index 5, the second variable is expected at index 7.
        firstCoordinate = distance + 1;
        for (int v = 0; v < variables.size(); ++v) {
            if (output.columns.value(firstCoordinate + v) != variables[v]) {
                *why = QStringLiteral("the output has no centre column '%1'").arg(variables[v]);
                return false;
            }
        }
    }
    // The order matters: the rows must be there before the output is matched to them, and
    // readCentres below needs both their variables and the ranks.
    if (!readScatterRows(run, RowSelection(), &result->rows, why)
        || !outputMatchesRows(output, result->rows, why)
        || !rankSegments(output, segment, result, why))
        return false;
    if (clustered && !readCentres(output, weight, firstCoordinate, result, why))
        return false;
    result->method = methodOf(run);
    return true;
}

ScatterPlot reductionScatter(const ReductionResult &result, const PlotAxes &axes, int x, int y) {
    ScatterPlot plot;
    plot.xTitle = axes.title(x);
    plot.yTitle = axes.title(y);
    ScatterBounds bounds;
    const int rowCount = result.rows.count();
    const bool named = result.segmentCount <= kSegmentColours;

    // One group per segment while each has a colour of its own, else one per colour.
    QVector<int> sizes(result.segmentCount, 0);
    // Counted over all rows, not the drawn sample, so the legend gives each segment's full size.
    for (const int rank : result.segmentRanks)
        ++sizes[rank];
    const int groupCount = std::min(result.segmentCount, kSegmentColours);
    plot.groups.resize(groupCount);
    for (int g = 0; g < groupCount; ++g) {
        plot.groups[g].colour = segmentColour(g);
        if (named) {
            // This is the index of the first row with rank g, not a segment number; there is one
            // for every rank.
            const int segment = std::find(result.segmentRanks.begin(), result.segmentRanks.end(), g)
                                - result.segmentRanks.begin();
            plot.groups[g].name = QStringLiteral("Segment %1 (%2 rows)")
                                      .arg(result.segments[segment])
                                      .arg(sizes[g]);
        }
    }
    const QVector<int> drawn = sampleRows(rowCount, kReductionRowsDrawn);
    plot.pointDiameter = pointDiameterFor(int(drawn.size()));
    for (const int r : drawn) {
        const float *row = result.rows.row(r);
        const QPointF point(axes.valueOf(x, row), axes.valueOf(y, row));
        // While each segment has its own colour the remainder is the rank itself; beyond that,
        // ranks 0 and kSegmentColours share group 0.
        plot.groups[result.segmentRanks[r] % kSegmentColours].points.append(point);
        bounds.add(point);
    }

    // Ranks are sorted rather than the centres, because the rank still picks the colour below. The
    // stable sort keeps equal weights in rank order, which settles which of them the cut drops.
    QVector<int> heaviest(result.centres.size());
    std::iota(heaviest.begin(), heaviest.end(), 0);
    std::stable_sort(heaviest.begin(), heaviest.end(), [&](int a, int b) {
        return result.centres[a].weight > result.centres[b].weight;
    });
    const bool centresCut = heaviest.size() > kReductionCentresDrawn;
    heaviest.resize(std::min(int(heaviest.size()), kReductionCentresDrawn));
    // At least 1, so that the division below holds when no weight is positive.
    const double maxWeight
        = heaviest.isEmpty() ? 1 : std::max(1, result.centres[heaviest[0]].weight);
    const double largest = largestCentreFor(int(heaviest.size()));
    const double smallest = 0.3 * largest;
    for (const int rank : heaviest) {
        const SegmentCentre &centre = result.centres[rank];
        Marker marker;
        marker.at = QPointF(axes.valueOf(x, centre.at.data()), axes.valueOf(y, centre.at.data()));
        // The square root makes the area follow the weight, above a floor that keeps light centres
        // visible: with largest at 26, a quarter of the top weight gives 7.8 + 18.2 * 0.5 = 16.9
        // pixels. Negative weights count as 0.
        marker.diameter
            = smallest + (largest - smallest) * std::sqrt(std::max(0, centre.weight) / maxWeight);
        marker.colour = segmentColour(rank);
        // The chart paints markers in this order, heaviest first, so lighter centres land on top
        // of heavier ones.
        plot.markers.append(marker);
        bounds.add(marker.at);
    }
    if (!plot.markers.isEmpty())
        plot.markerName = QStringLiteral("Centres (size: weight)");
    // Taken once rows and centres are both in, so a centre outside the drawn rows' extent still
    // shows.
    plot.bounds = bounds.padded();

    QStringList notes;
    if (drawn.size() < rowCount)
        notes << QStringLiteral("%1 of the rows drawn at random").arg(drawn.size());
    if (!named)
        notes << QStringLiteral("colours repeat every %1 segments").arg(kSegmentColours);
    if (centresCut)
        notes << QStringLiteral("the %1 heaviest centres shown").arg(kReductionCentresDrawn);
    plot.title = QStringLiteral("%1 rows in %2 segments (%3)")
                     .arg(rowCount)
                     .arg(result.segmentCount)
                     .arg(result.method);
    // The notes go on a second line of the title, which is absent when there are none.
    if (!notes.isEmpty())
        plot.title += QStringLiteral("\n") + notes.join(QStringLiteral("; "));
    return plot;
}
