// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plot_panel.h"

#include "host/studio/bar_chart.h"
#include "host/studio/scatter_chart.h"

#include "plugin/contract/main_ui.h"

#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

// Draws the plot of a finished run, or shows a line of text in its place, and saves the charts as
// a PNG image. showRun first resets the panel through showText, then adds the bar charts or fills
// the two axis boxes and lets drawRows build the scatter chart. Changing an axis runs drawRows
// again on the data kept in m_plot, without reading the run again. m_views holds the charts on
// show, and hasPlot, text and savePlot depend on whether it is empty.
PlotPanel::PlotPanel(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    m_axisChoice = new QWidget;
    auto *axes = new QHBoxLayout(m_axisChoice);
    axes->setContentsMargins(0, 0, 0, 0);
    m_x = new QComboBox;
    m_x->setObjectName(QStringLiteral("cbPlotX"));
    m_y = new QComboBox;
    m_y->setObjectName(QStringLiteral("cbPlotY"));
    for (QComboBox *box : {m_x, m_y})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    axes->addWidget(new QLabel(tr("Across:")));
    axes->addWidget(m_x);
    axes->addSpacing(8);
    axes->addWidget(new QLabel(tr("Up:")));
    axes->addWidget(m_y);
    bar->addWidget(m_axisChoice);
    bar->addStretch(1);
    m_save = new QPushButton(tr("Save plot as PNG..."));
    m_save->setObjectName(QStringLiteral("pbSavePlot"));
    bar->addWidget(m_save);
    layout->addLayout(bar);

    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("lbPlotText"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    layout->addWidget(m_text, 1);
    m_charts = new QWidget;
    m_charts->setObjectName(QStringLiteral("wPlotCharts"));
    // Side by side: the panel is wider than it is high.
    m_chartLayout = new QHBoxLayout(m_charts);
    m_chartLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_charts, 1);

    connect(m_x, &QComboBox::currentIndexChanged, this, &PlotPanel::drawRows);
    connect(m_y, &QComboBox::currentIndexChanged, this, &PlotPanel::drawRows);
    connect(m_save, &QPushButton::clicked, this, &PlotPanel::chooseFileToSave);
    showText(tr("Run the operator to see its plot here."));
}

void PlotPanel::showText(const QString &text) {
    // Dropping the plot also empties its scatter function, so a later axis change draws nothing.
    // As m_plot is overwritten before text is used, text must not refer to a string inside m_plot;
    // showRun passes one from its local plot.
    m_plot = RunPlot();
    clearCharts();
    m_text->setText(text);
    m_text->show();
    m_charts->hide();
    m_axisChoice->hide();
    m_save->setEnabled(false);
}

void PlotPanel::showRun(const RunRecord &run) {
    RunPlot plot = plotOfRun(run);
    if (!plot.drawable()) {
        showText(plot.unavailable);
        return;
    }
    // Clears the previous run's charts and hides the axis boxes, which therefore stay hidden for a
    // plot of bar charts alone.
    showText(QString());
    m_plot = std::move(plot);
    m_text->hide();
    m_charts->show();
    m_save->setEnabled(true);
    for (const BarChart &chart : m_plot.charts)
        addChart(barChart(chart));
    if (!m_plot.scatter)
        return;
    {
        // Clearing, filling and selecting would each fire currentIndexChanged and draw with
        // half-filled boxes. With the signals blocked, the chart is drawn once, by the call at the
        // end.
        const QSignalBlocker quietX(m_x);
        const QSignalBlocker quietY(m_y);
        m_x->clear();
        m_y->clear();
        m_x->addItems(m_plot.axes->names());
        m_y->addItems(m_plot.axes->names());
        m_x->setCurrentIndex(m_plot.axes->firstX());
        m_y->setCurrentIndex(m_plot.axes->firstY());
    }
    // With fixed axes the boxes are hidden but still filled, because drawRows takes the column
    // indexes from them.
    m_axisChoice->setVisible(!m_plot.fixedAxes);
    drawRows();
}

void PlotPanel::drawRows() {
    // An empty box has index -1, which is no column to plot.
    if (!m_plot.scatter || m_x->currentIndex() < 0 || m_y->currentIndex() < 0)
        return;
    // Removes every chart, so a plot with a scatter function ends up with that one chart only.
    clearCharts();
    addChart(new ScatterChart(m_plot.scatter(m_x->currentIndex(), m_y->currentIndex())));
}

void PlotPanel::clearCharts() {
    // Deleting a view also takes it out of m_chartLayout, so the layout needs no cleaning of its
    // own.
    for (QChartView *view : std::as_const(m_views))
        delete view; // and its chart
    m_views.clear();
}

// The view takes ownership of chart. It joins m_views last because the name and the stretch depend
// on the count before it: the first is cvPlot0 with stretch 3, the second cvPlot1 with stretch 2,
// about 60 to 40 percent of the width.
void PlotPanel::addChart(QChart *chart) {
    auto *view = new QChartView(chart);
    view->setObjectName(QStringLiteral("cvPlot%1").arg(m_views.size()));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(160);
    // A second chart (the revenue beside the quantities) is the smaller one.
    m_chartLayout->addWidget(view, m_views.isEmpty() ? 3 : 2);
    m_views.append(view);
}

QString PlotPanel::text() const { return hasPlot() ? QString() : m_text->text(); }

// The views still own these charts, so the pointers hold only until the next showText, showRun or
// change of axis.
QList<QChart *> PlotPanel::charts() const {
    QList<QChart *> charts;
    for (QChartView *view : m_views)
        charts.append(view->chart());
    return charts;
}

bool PlotPanel::savePlot(const QString &path, QString *error) {
    if (!hasPlot()) {
        *error = tr("there is no plot to save");
        return false;
    }
    // Grabbing the container puts all charts side by side into one image, at their size on screen.
    // The format is fixed, so the file is a PNG whatever its extension.
    if (!m_charts->grab().save(path, "PNG")) {
        *error = tr("%1: cannot write the plot").arg(path);
        return false;
    }
    emit message(MainUI::Information, tr("Plot saved to %1").arg(path));
    return true;
}

void PlotPanel::chooseFileToSave() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save plot as PNG"), QString(),
                                                      tr("PNG images (*.png);;All files (*)"));
    QString error;
    // An empty path means the dialog was cancelled, which is not logged. savePlot reports its own
    // success, so only the failure is left to send here.
    if (!path.isEmpty() && !savePlot(path, &error))
        emit message(MainUI::Error, QStringLiteral("\nERROR ") + error);
}
