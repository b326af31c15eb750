// SPDX-License-Identifier: LicenseRef-Koralith
// The plot of the last run beside its output table, and its saving as a PNG image.
#pragma once

#include "host/studio/plots/run_plot.h"

#include <QWidget>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QHBoxLayout;
struct RunRecord;

/// Draws a finished run's plot (rows on two axes chosen in the panel, or bar charts), or says in
/// one line why there is none.
class PlotPanel : public QWidget {
    Q_OBJECT
public:
    explicit PlotPanel(QWidget *parent = nullptr);

    /// Reads what the run's plot needs beside its output and draws it.
    void showRun(const RunRecord &run);
    /// No plot, and text in its place ("Running...").
    void showText(const QString &text);

    bool hasPlot() const { return !m_views.isEmpty(); }
    /// What the panel says in place of a plot; empty while it shows one.
    QString text() const;
    QList<QChart *> charts() const;

    /// Writes the charts as they are shown to path as a PNG image; false with *error.
    bool savePlot(const QString &path, QString *error);

signals:
    /// A saved plot, or why it could not be saved (the text is for the log).
    void message(int level, const QString &text);

private:
    void clearCharts();
    void addChart(QChart *chart);
    void drawRows();
    void chooseFileToSave();

    RunPlot m_plot;
    QComboBox *m_x;
    QComboBox *m_y;
    QWidget *m_axisChoice;
    QPushButton *m_save;
    QLabel *m_text;
    QWidget *m_charts;
    QHBoxLayout *m_chartLayout;
    QList<QChartView *> m_views;
};
