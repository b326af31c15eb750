// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/scatter_chart.h"

#include "host/studio/chart_style.h"
#include "host/studio/plots/plot_palette.h"
#include "host/studio/plots/scatter_bounds.h"

#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QLegendMarker>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kEdgeAlpha = 110;
constexpr double kMarkerOutline = 1.5;

QColor colourOf(Rgb rgb) { return QColor::fromRgb(rgb); }

/// What a scatter draws itself over its plot area, in the chart's coordinates, which follow its
/// axes when it is resized: the links between rows under the points; the centres, each at its
/// own size, and the keys over them.
class ChartOverlay : public QGraphicsItem {
public:
    struct Content {
        QVector<QLineF> edges;
        QVector<Marker> markers;
        QVector<PointLabel> labels;
    };

    ChartOverlay(ScatterChart *chart, Content content)
        : QGraphicsItem(chart), m_chart(chart), m_content(std::move(content)) {}

    QRectF boundingRect() const override { return m_chart->plotArea(); }
    /// The plot area or the axes' ranges changed: everything is drawn again where it now lies.
    void follow() {
        prepareGeometryChange();
        update();
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override {
        painter->save();
        painter->setClipRect(m_chart->plotArea());
        painter->setRenderHint(QPainter::Antialiasing);
        paintEdges(painter);
        paintMarkers(painter);
        paintLabels(painter);
        painter->restore();
    }

private:
    void paintEdges(QPainter *painter) const {
        if (m_content.edges.isEmpty())
            return;
        QColor colour = colourOf(kEdgeColour);
        colour.setAlpha(kEdgeAlpha);
        painter->setPen(QPen(colour, 1));
        QVector<QLineF> lines;
        lines.reserve(m_content.edges.size());
        for (const QLineF &edge : m_content.edges)
            lines.append(QLineF(m_chart->positionOf(edge.p1()), m_chart->positionOf(edge.p2())));
        painter->drawLines(lines);
    }

    void paintMarkers(QPainter *painter) const {
        for (const Marker &marker : m_content.markers) {
            // A thinner outline on a small centre, which would be little else.
            painter->setPen(QPen(Qt::black, std::min(kMarkerOutline, marker.diameter / 8)));
            painter->setBrush(colourOf(marker.colour));
            const double radius = marker.diameter / 2;
            painter->drawEllipse(m_chart->positionOf(marker.at), radius, radius);
        }
    }

    void paintLabels(QPainter *painter) const {
        if (m_content.labels.isEmpty())
            return;
        QFont font = painter->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(QColor(0x30, 0x30, 0x30));
        // Right of and above its point where it fits in the plot area, else on the other side;
        // a label that would cover one already drawn is left out.
        const QFontMetricsF metrics(font);
        const QRectF area = m_chart->plotArea();
        QVector<QRectF> drawn;
        for (const PointLabel &label : m_content.labels) {
            const QPointF at = m_chart->positionOf(label.at);
            QRectF box(at + QPointF(4, -2 - metrics.height()),
                       QSizeF(metrics.horizontalAdvance(label.text), metrics.height()));
            if (box.right() > area.right())
                box.moveRight(at.x() - 4);
            if (box.top() < area.top())
                box.moveTop(at.y() + 2);
            const bool covers = std::any_of(drawn.begin(), drawn.end(), [&](const QRectF &other) {
                return other.intersects(box);
            });
            if (covers || !area.contains(at))
                continue;
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label.text);
            drawn.append(box);
        }
    }

    ScatterChart *m_chart;
    Content m_content;
};

QValueAxis *valueAxis(const QString &title, double low, double high) {
    auto *axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setRange(low, high);
    // Ticks at round values inside the rows' range, which stays as tight as it is.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(tickStep(high - low));
    axis->setLabelFormat(QStringLiteral("%.6g"));
    return axis;
}

} // namespace

ScatterChart::ScatterChart(const ScatterPlot &plot)
    : m_x(valueAxis(plot.xTitle, plot.bounds.left(), plot.bounds.right())),
      m_y(valueAxis(plot.yTitle, plot.bounds.top(), plot.bounds.bottom())), m_bounds(plot.bounds),
      m_xUnitInYUnits(plot.xUnitInYUnits) {
    styleChart(this, plot.title);
    addAxis(m_x, Qt::AlignBottom);
    addAxis(m_y, Qt::AlignLeft);
    addGroups(plot);
    addMarkerLegend(plot);

    // Links under the points (above the grid), centres and keys over everything.
    auto *under = new ChartOverlay(this, {plot.edges, {}, {}});
    under->setZValue(3.5);
    auto *over = new ChartOverlay(this, {{}, plot.markers, plot.labels});
    over->setZValue(100);
    auto follow = [under, over] {
        under->follow();
        over->follow();
    };
    connect(m_x, &QValueAxis::rangeChanged, this, follow);
    connect(m_y, &QValueAxis::rangeChanged, this, follow);
    connect(this, &QChart::plotAreaChanged, this, [this, follow] {
        if (m_xUnitInYUnits > 0)
            keepMapProportions();
        follow();
    });

    bool named = !plot.markers.isEmpty();
    for (const PointGroup &group : plot.groups)
        named = named || !group.name.isEmpty();
    legend()->setVisible(named);
    legend()->setAlignment(Qt::AlignRight);
}

void ScatterChart::addGroups(const ScatterPlot &plot) {
    for (const PointGroup &group : plot.groups) {
        auto *series = new QScatterSeries;
        series->setName(group.name);
        series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        series->setMarkerSize(plot.pointDiameter);
        series->setColor(colourOf(group.colour));
        series->setBorderColor(colourOf(group.colour));
        series->replace(QList<QPointF>(group.points.begin(), group.points.end()));
        addSeries(series);
        series->attachAxis(m_x);
        series->attachAxis(m_y);
        if (group.name.isEmpty()) {
            for (QLegendMarker *marker : legend()->markers(series))
                marker->setVisible(false);
        }
    }
}

void ScatterChart::addMarkerLegend(const ScatterPlot &plot) {
    if (plot.markers.isEmpty())
        return;
    // The overlay draws the centres, each at its own size; this series, without points, stands
    // for them in the legend.
    auto *legendEntry = new QScatterSeries;
    legendEntry->setName(plot.markerName);
    legendEntry->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    legendEntry->setMarkerSize(12);
    legendEntry->setColor(Qt::white);
    legendEntry->setBorderColor(Qt::black);
    legendEntry->setPen(QPen(Qt::black, kMarkerOutline));
    addSeries(legendEntry);
    legendEntry->attachAxis(m_x);
    legendEntry->attachAxis(m_y);
}

QPointF ScatterChart::positionOf(const QPointF &value) const {
    const QRectF area = plotArea();
    const double x
        = area.left() + (value.x() - m_x->min()) / (m_x->max() - m_x->min()) * area.width();
    const double y
        = area.bottom() - (value.y() - m_y->min()) / (m_y->max() - m_y->min()) * area.height();
    return QPointF(x, y);
}

void ScatterChart::keepMapProportions() {
    const QRectF area = plotArea();
    if (m_fitting || area.width() < 1 || area.height() < 1)
        return;
    m_fitting = true; // the new ranges move the plot area again
    // Ground length shown per pixel, across and up, made equal.
    const double across = m_bounds.width() * m_xUnitInYUnits / area.width();
    const double up = m_bounds.height() / area.height();
    QRectF shown = m_bounds;
    if (across < up) {
        const double width = up * area.width() / m_xUnitInYUnits;
        shown.setLeft(m_bounds.center().x() - width / 2);
        shown.setWidth(width);
    } else {
        const double height = across * area.height();
        shown.setTop(m_bounds.center().y() - height / 2);
        shown.setHeight(height);
    }
    m_x->setRange(shown.left(), shown.right());
    m_y->setRange(shown.top(), shown.bottom());
    m_x->setTickInterval(tickStep(shown.width()));
    m_y->setTickInterval(tickStep(shown.height()));
    m_fitting = false;
}
