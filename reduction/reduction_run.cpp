// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/reduction_run.h"

#include "neighbours/core/cell_value.h"
#include "neighbours/core/distance.h"
#include "neighbours/core/neighbour_lists.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"
#include "plugin/frame/input_columns.h"
#include "plugin/frame/machine_memory.h"
#include "plugin/frame/operator_run_control.h"
#include "plugin/frame/run_failure.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"
#include "plugin/support/thread_count.h"
#include "reduction/core/nn_grouping.h"

#include <algorithm>
#include <cmath>

namespace {

// A reduction's result in two numbers: how far the rows lie from what stands for them (the
// potential, as the log gives it), and how many rows stand for them.
void setHeadline(double potential, int segments) {
    MainUI::setRunHeadline(
        {{QStringLiteral("potential"), QString::fromStdString(logNumber(potential))},
         {QStringLiteral("segments"), QString::number(segments)}});
}

} // namespace

// The parameters are checked as given, and replaced only once they have passed, so a refused run
// logs its errors without the warnings about replaced values.
bool ReductionRun::start(const ReductionParameters &parameters, const AdjustedValues &adjusted,
                         ActionItem &op) {
    release();
    m_parameters = parameters;
    m_clustered = parameters.algo != kRegroupNByN;
    m_firstCall = true;
    // release() leaves these two counts alone because they stay readable after a run, so a new run
    // has to zero them itself.
    m_rowCount = 0;
    m_blocksAllocated = 0;
    m_nextOutputRow = 0;
    if (!checkParameters(op))
        return true;
    useReplacedValues(adjusted);
    return false;
}

// Each call either stores one input row or writes one output row. With 3 input rows, calls 1 to 3
// store them, call 4 finds the input exhausted, runs the algorithm and writes the first row, and
// call 6 writes the last and returns true.
bool ReductionRun::step(ActionItem &op) {
    OneRow *row = op.getNextRowFromInPin(0);
    if (m_firstCall && !row && op.collectives() && op.mustComputeFull()) {
        // This rank's part of the table is empty: it still takes its part in the algorithm.
        m_firstCall = false;
        // The width comes from the parameters, as there is no row in which to locate the columns.
        m_rows = neighbours::RowStorage(int(m_parameters.variables.size()), m_parameters.blockSize);
    } else if (m_firstCall) {
        if (!row)
            return true; // no input: no output, no algorithm
        m_firstCall = false;
        // The layout pass's row carries the column names alone: a missing column is found
        // before any row is read.
        if (!locateColumns(op, *row))
            return true;
        // A layout pass ends after one row of nulls; nothing is stored and no algorithm runs.
        if (!op.mustComputeFull()) {
            writeLayoutRow(op);
            return true;
        }
        m_rows = neighbours::RowStorage(m_numbers.variableCount(), m_parameters.blockSize);
    }
    if (row)
        return storeRow(op, *row);

    // The index is zero only until the first output row is written, so the algorithm runs once, on
    // the first call without an input row.
    if (m_nextOutputRow == 0 && (op.collectives() ? dispatchAcrossRanks(op) : dispatch(op)))
        return true;
    if (m_nextOutputRow >= m_rowCount) { // across ranks, this one may have no row to write
        release();
        return true;
    }
    writeRow(op, m_nextOutputRow);
    op.setRowReadyForOutput(0);
    ++m_nextOutputRow;
    if (m_nextOutputRow >= m_rowCount) {
        release();
        return true;
    }
    return false;
}

// Variables and key are all looked up before the result is asked for, so one run reports every
// missing column, not just the first.
bool ReductionRun::locateColumns(ActionItem &op, const OneRow &row) {
    const ReductionParameters &p = m_parameters;
    InputColumns columns(op, row, 0);
    m_numbers.locate(columns, p.variables,
                     neighbours::largestStoredValue(static_cast<int>(p.variables.size())));
    m_keyColumn = columns.find(p.primaryKey);
    return columns.allFound();
}

// All the errors are collected before any is reported, so the user sees every refused value at
// once.
bool ReductionRun::checkParameters(ActionItem &op) const {
    const ReductionParameters &p = m_parameters;
    QStringList errors;
    if (p.variables.isEmpty())
        errors << QStringLiteral(
            "\nERROR variables is empty: choose the columns the distances are measured in");
    // The product starts as a double because blockSize times the padded width may pass the int
    // range: 10000000 rows of 600 floats are already 6000000000 values.
    errors << reductionParameterTable().refusals(p)
           << machineMemoryError(
                  QStringLiteral("blockSize %1").arg(p.blockSize),
                  double(p.blockSize)
                      * neighbours::paddedFloats(static_cast<int>(p.variables.size()))
                      * sizeof(float),
                  "for one block of rows");
    // The number of rows is unknown before the input is read, so zero rows are assumed and only
    // the axes are weighed. The dispatch repeats the estimate with the real count.
    if (p.algo == kRegroupNByN)
        errors << machineMemoryError(
            QStringLiteral("m %1").arg(p.m),
            neighbours::neighbourSearchBytes(0, p.m, 10, runThreadCount(p.ncpu)),
            "for the axes alone");
    // A memory check that passes returns a null text. Those entries must go before the list is
    // tested, or a run with nothing wrong would be refused.
    errors.removeAll(QString());
    for (const QString &error : errors)
        failRun(op, error);
    return errors.isEmpty();
}

// Changes the run's copy alone. The warning on reductionFactor comes after the replacement, so it
// judges the value that the run uses.
void ReductionRun::useReplacedValues(const AdjustedValues &adjusted) {
    m_parameters = reductionParameterTable().forRun(m_parameters, adjusted);
    const ReductionParameters &p = m_parameters;
    if (p.algo == kRegroupNByN && p.reductionFactor < 2)
        MainUI::addLog(MainUI::Warning,
                       QStringLiteral("reductionFactor is %1: no two rows can be joined, so every "
                                      "row ends in one segment")
                           .arg(p.reductionFactor));
}

// True when the run must end because a value could not be read. Key and floats are appended in
// step, so one index serves both.
bool ReductionRun::storeRow(ActionItem &op, const OneRow &row) {
    m_keys.append(row.col(m_keyColumn));

    float *stored = m_rows.appendRow();
    // Noted after each row, since the storage is gone after release() while blocksAllocated() must
    // still answer.
    m_blocksAllocated = m_rows.blockCount();
    if (!m_numbers.read(op, row, stored))
        return true;
    // Only a row read in full is counted.
    ++m_rowCount;
    return false;
}

// Runs the chosen algorithm in this process over all stored rows; true when the run must end
// without output. After false, the result is in place and the output columns are declared.
bool ReductionRun::dispatch(ActionItem &op) {
    const int n = m_rowCount;
    seedRandom(m_parameters.seed);
    OperatorRunControl run(op);
    const int threads = prepareRunThreads(m_parameters.ncpu, run);
    const neighbours::Distance distance
        = neighbours::Distance::ofDefinition(m_parameters.distanceDefinition);
    // Now that the row count is known, the memory is weighed again, before the search takes any of
    // it.
    if (m_parameters.algo == kRegroupNByN) {
        const QString tooLarge = machineMemoryError(
            QStringLiteral("the regrouping of %1 rows with m %2").arg(n).arg(m_parameters.m),
            neighbours::neighbourSearchBytes(n, m_parameters.m, 10, threads,
                                             distance.kind() == neighbours::DistanceKind::EarthKm));
        if (!tooLarge.isNull()) {
            failRun(op, tooLarge);
            return true;
        }
    }

    // A view onto the pointers of m_rows, not to be used once those are released.
    const reduction::FloatRows rows{m_rows.rowPointers(), n, m_rows.variableCount()};

    if (m_parameters.algo == kRegroupNByN) {
        const reduction::GroupingSettings settings = groupingSettings(threads);
        reduction::JoinedGroups groups;
        const reduction::Outcome outcome
            = reduction::regroupRows(rows, settings, run, m_segments, groups);
        m_rows.release(); // only the keys and the segments are written from here on
        if (outcome == reduction::Outcome::Stopped)
            return true;
        // Segments are numbered from 0, so the count is the largest number plus one: 0, 2, 1, 2
        // gives 3. The test for empty is needed because max_element would return the end, which
        // must not be read.
        const int segments
            = m_segments.empty() ? 0 : *std::max_element(m_segments.begin(), m_segments.end()) + 1;
        setHeadline(groups.potential, segments);
    } else {
        // Unlike the regrouping, this branch keeps m_rows, because publishClustering() still asks
        // it for the number of variables.
        if (reduction::clusterRows(rows, clusteringSettings(threads), run, m_clustering)
            == reduction::Outcome::Stopped)
            return true;
        publishClustering(op);
        return false;
    }
    declareColumns(*op.getOutputRowForOutputPin(0));
    return false;
}

// Used by the single-process run and by rank 0 of a shared one, so both regroup under the same
// settings.
reduction::GroupingSettings ReductionRun::groupingSettings(int threads) const {
    reduction::GroupingSettings settings;
    settings.groupSize = m_parameters.reductionFactor;
    settings.axisCount = m_parameters.m;
    settings.maxNeighbour = m_parameters.maxNeighbour;
    settings.distance = neighbours::Distance::ofDefinition(m_parameters.distanceDefinition);
    settings.threadCount = threads;
    return settings;
}

reduction::ClusteringSettings ReductionRun::clusteringSettings(int threads) const {
    reduction::ClusteringSettings settings;
    // Together with runKMeans this decodes algo: 1 is Smart Centers without k-means, 2 is k-means
    // from random rows, 3 is k-means started from Smart Centers. The regrouping, 0, does not come
    // here.
    settings.seeding = m_parameters.algo == kKMeansOnly ? reduction::Seeding::RandomRows
                                                        : reduction::Seeding::SmartCenters;
    settings.runKMeans = m_parameters.algo != kSmartCentersOnly;
    settings.newSize = m_parameters.newSize;
    settings.nIter = m_parameters.nIter;
    settings.nRetry = m_parameters.nRetry;
    settings.smartRetry = m_parameters.smartRetry;
    settings.maxDistance = m_parameters.maxDistance;
    settings.distance = neighbours::Distance::ofDefinition(m_parameters.distanceDefinition);
    settings.threadCount = threads;
    return settings;
}

void ReductionRun::publishClustering(ActionItem &op) {
    setHeadline(m_clustering.potential, m_clustering.segmentCount);
    m_rootDistances
        = neighbours::Distance::ofDefinition(m_parameters.distanceDefinition).writesSquareRoot();
    // One slot for the distance, then one per variable: 3 variables need 4. The array gets its
    // full size before the first row, since the output cells point into it and a later growth
    // could move it.
    m_outputValues.assign(std::size_t(m_rows.variableCount()) + 1, 0.0);
    m_rows.releaseRowPointers(); // the clustering is done with them
    declareColumns(*op.getOutputRowForOutputPin(0));
}

void ReductionRun::writeLayoutRow(ActionItem &op) {
    OneRow &out = *op.getOutputRowForOutputPin(0);
    declareColumns(out);
    // Runs over the columns just declared, so declareColumns() must come first.
    for (int c = 0; c < out.getNumberOfColumns(); ++c)
        out.setNull(c);
    op.setRowReadyForOutput(0);
}

// Serves the layout pass and the full run alike, so both announce the same columns: 2 for the
// regrouping, or 4 plus the variables for a clustering, which makes 7 with 3 variables.
void ReductionRun::declareColumns(OneRow &out) const {
    const int nVariables = static_cast<int>(m_parameters.variables.size());
    out.setNumberOfColumns(m_clustered ? nVariables + 4 : 2);
    out.setColName(0, m_parameters.primaryKey);
    out.setColName(1, QStringLiteral("Segment"));
    out.setMetaType(1, MetaInfo(kMetaKey, -1));
    if (!m_clustered)
        return;
    out.setColName(2, QStringLiteral("Segment_Weight"));
    out.setMetaType(2, MetaInfo(kMetaKey, -1));
    out.setColName(3, QStringLiteral("DistanceToClosestCenter"));
    out.setMetaType(3, MetaInfo(kMetaDouble, -1));
    for (int j = 0; j < nVariables; ++j) {
        // These columns bear the input variables' names but hold the coordinates of the segment's
        // centre, not the row's own values.
        out.setColName(4 + j, m_parameters.variables[j]);
        out.setMetaType(4 + j, MetaInfo(kMetaDouble, -1));
    }
}

// Writes the output of stored row r. Keys, segments and distances are indexed by row; weights and
// centres by the row's segment.
void ReductionRun::writeRow(ActionItem &op, int r) {
    OneRow &out = *op.getOutputRowForOutputPin(0);
    m_rowBuffer.reset();
    out.setColAsString(0, m_keys.at(r), m_rowBuffer);
    if (!m_clustered) {
        out.setColAsKey(1, m_segments[r], m_rowBuffer);
        return;
    }
    const int segment = m_clustering.segments[r];
    out.setColAsKey(1, segment, m_rowBuffer);
    out.setColAsKey(2, m_clustering.weights[segment], m_rowBuffer);
    // The distance to the centre written beside it: a true Euclidean distance for "L2", whose
    // stored value is squared, and the stored value for the other definitions.
    const double distance = m_clustering.distances[r];
    // A stored 25 is written as 5 when the root is due, and as 25 otherwise.
    m_outputValues[0] = m_rootDistances ? std::sqrt(distance) : distance;
    const float *centre = m_clustering.centres.row(segment);
    // Slot 0 holds the distance, so slot j takes coordinate j - 1. The floats are widened because
    // the columns are declared as doubles.
    for (std::size_t j = 1; j < m_outputValues.size(); ++j)
        m_outputValues[j] = centre[j - 1];
    // The value cells point into the run's own array, which lives until run end.
    for (std::size_t j = 0; j < m_outputValues.size(); ++j)
        out.setCol(3 + static_cast<int>(j), reinterpret_cast<const char *>(&m_outputValues[j]));
}

// May be called repeatedly: at run start, after the last output row and on destruction. The row
// and block counts are kept on purpose.
void ReductionRun::release() {
    m_rows.release();
    m_numbers.clear();
    m_keys.clear();
    m_clustering = reduction::Clustering();
    m_segments.clear();
    // clear() alone would keep the capacity, and with it the memory of one int per row.
    m_segments.shrink_to_fit();
    m_outputValues.clear();
    m_rowBuffer.deepReset(0);
}
