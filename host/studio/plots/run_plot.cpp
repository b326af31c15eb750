// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/run_plot.h"

#include "host/studio/plots/assignment_plot.h"
#include "host/studio/plots/neighbour_plot.h"
#include "host/studio/plots/reduction_plot.h"
#include "host/studio/plots/run_record.h"

namespace {

// Turns a finished run into what the panel shows, choosing a reader by the operator's name. A run
// without a usable table is turned away first, with a sentence saying why. Reductions and
// neighbour searches are read into a shared result and drawn on demand for whichever two axes are
// asked for, while assignments yield ready charts. A reader that fails supplies the reason through
// why.
RunPlot unavailable(const QString &why) {
    RunPlot plot;
    plot.unavailable = QStringLiteral("No plot: ") + why + QLatin1Char('.');
    return plot;
}

QString outcomeWithoutTable(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Refused:
        return QStringLiteral("the operator refused to run");
    case RunOutcome::Failed:
        return QStringLiteral("the run failed");
    case RunOutcome::Stopped:
        return QStringLiteral("the run was stopped before it wrote its table");
    // Both outcomes leave a table to plot, so they give the empty string that plotOfRun takes as
    // no failure.
    case RunOutcome::Succeeded:
    case RunOutcome::StoppedWithResult:
        break;
    }
    return QString();
}

/// Rows of a run drawn on axes of the user's choice, shared by the drawing and the panel.
template <typename Result, typename Draw>
RunPlot rowsPlot(std::shared_ptr<const Result> result, Draw draw) {
    RunPlot plot;
    auto axes = std::make_shared<const PlotAxes>(result->rows);
    plot.axes = axes;
    // The pointers are captured by value, so the result and its axes live as long as any copy of
    // this function, after plotOfRun has returned.
    plot.scatter = [result, axes, draw](int x, int y) { return draw(*result, *axes, x, y); };
    return plot;
}

} // namespace

RunPlot plotOfRun(const RunRecord &run) {
    const QString failure = outcomeWithoutTable(run.outcome);
    if (!failure.isEmpty())
        return unavailable(failure);
    if (run.output.rows.isEmpty())
        return unavailable(QStringLiteral("the run wrote no rows"));
    QString why;
    if (run.operatorName == QLatin1String("DatasetReduction")) {
        auto result = std::make_shared<ReductionResult>();
        if (!readReductionResult(run, result.get(), &why))
            return unavailable(why);
        return rowsPlot(std::shared_ptr<const ReductionResult>(result), reductionScatter);
    }
    if (run.operatorName == QLatin1String("KNN")) {
        auto result = std::make_shared<NeighbourResult>();
        if (!readNeighbourResult(run, result.get(), &why))
            return unavailable(why);
        RunPlot plot = rowsPlot(std::shared_ptr<const NeighbourResult>(result), neighbourScatter);
        // Set from the data read, not from the operator: only a result flagged as earth fixes the
        // axes.
        plot.fixedAxes = result->earth;
        return plot;
    }
    if (run.operatorName == QLatin1String("AssignmentSolver")) {
        RunPlot plot;
        if (!assignmentCharts(run, &plot.charts, &why))
            return unavailable(why);
        return plot;
    }
    return unavailable(QStringLiteral("%1 has no plot").arg(run.operatorName));
}
