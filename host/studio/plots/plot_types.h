// SPDX-License-Identifier: LicenseRef-Koralith
// What a plot of a run shows, as plain data: the chart widgets draw it as it stands, and the tests
// read it without a display.
#pragma once

#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

/// A colour as 0xRRGGBB, so that plot data needs no GUI library.
using Rgb = std::uint32_t;

/// Points drawn alike: one segment, or every segment that shares a colour of the palette.
struct PointGroup {
    QString name; // its legend entry; empty for none
    Rgb colour = 0;
    QVector<QPointF> points;
};

/// A point drawn over the groups at its own size and colour: a segment's centre.
struct Marker {
    QPointF at;
    double diameter = 0; // in pixels
    Rgb colour = 0;
};

struct PointLabel {
    QPointF at;
    QString text;
};

struct ScatterPlot {
    QString title;
    QString xTitle;
    QString yTitle;
    QVector<PointGroup> groups;
    double pointDiameter = 6; // of the groups' points, in pixels
    QString markerName;       // the markers' legend entry
    QVector<Marker> markers;
    QVector<QLineF> edges; // drawn under the points
    QVector<PointLabel> labels;
    /// What the axes show at least: every drawn point, with a margin.
    QRectF bounds;
    /// For a map: the ground length of one unit of x in units of y (the cosine of the latitude);
    /// the axes then keep that ratio. 0 lets each axis fit its own range.
    double xUnitInYUnits = 0;
};

struct BarSet {
    QString name;
    Rgb colour = 0;
    QVector<double> values; // one per category
};

struct BarChart {
    QString title;
    QStringList categories;
    QString valueTitle;
    QVector<BarSet> sets;
    bool horizontal = false;
};
