// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN run: run-start checks, reading rows into float blocks, the search, writing the output.
#include "neighbours/knn_run.h"

#include "neighbours/core/cell_value.h"
#include "neighbours/core/distance.h"
#include "neighbours/core/exact_search.h"
#include "neighbours/core/graph_search.h"
#include "neighbours/core/neighbour_index.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"
#include "plugin/frame/input_columns.h"
#include "plugin/frame/machine_memory.h"
#include "plugin/frame/operator_run_control.h"
#include "plugin/frame/run_failure.h"
#include "plugin/support/random.h"
#include "plugin/support/thread_count.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The distance the parameters choose.
neighbours::Distance distanceOf(const KnnParameters &p) {
    return neighbours::Distance::ofDefinition(p.distanceDefinition);
}

bool measuresOnTheEarth(const KnnParameters &p) {
    return distanceOf(p).kind() == neighbours::DistanceKind::EarthKm;
}

// The share of the searched rows whose search ended at the candidate limit: "0%", "0.4%", or
// "less than 0.1%" for a share too small for one decimal, which is still not none.
std::string candidateLimitShare(const neighbours::NeighbourLists &lists) {
    if (lists.rowsAtCandidateLimit == 0)
        return "0%";
    const double percent = 100.0 * lists.rowsAtCandidateLimit / lists.searchedRows;
    char share[32] = "less than 0.1%";
    if (percent >= 0.05)
        std::snprintf(share, sizeof share, "%.1f%%", percent);
    return share;
}

// Queries that end at the candidate limit may miss nearer rows: the warning says how many did, and
// what finds them all.
std::string candidateLimitLine(const neighbours::NeighbourLists &lists, int maxNeighbour) {
    return candidateLimitShare(lists) + " of the rows reached the candidate limit (maxNeighbour="
           + std::to_string(maxNeighbour)
           + "): their neighbours may be approximate; searchMethod=1 finds the exact neighbours";
}

// A row is selected by a filter column unless the cell holds the number 0; a cell that is not a
// number (text, null) selects it.
bool selectedBy(const OneRow *row, int column) {
    bool ok = false;
    const double value = row->colAsDouble(column, &ok);
    return !ok || value != 0;
}

} // namespace

bool KnnRun::start(const KnnParameters &parameters, const AdjustedValues &adjusted,
                   ActionItem &op) {
    release(); // whatever a run that ended in an error left behind
    m_parameters = parameters;
    m_firstCall = true;
    m_searched = false;
    m_nextOutputRow = 0;
    m_rowCount = 0;
    m_firstRow = 0;
    m_keyColumn = m_fromColumn = m_toColumn = -1;

    const KnnParameters &p = m_parameters;
    QStringList errors;
    if (p.variables.isEmpty())
        errors << QStringLiteral(
            "\nERROR variables is empty: choose the columns the distances are measured in");
    if (measuresOnTheEarth(p) && p.variables.size() != 2)
        errors << QStringLiteral(
            "\nERROR: Earth distance is not defined using 2 variables (latitude&longitude)");
    errors << knnParameterTable().refusals(p) << sizeErrors();
    const QString minDist = op.expandString(p.minDist).trimmed();
    bool isNumber = minDist.isEmpty(); // an empty text means 0
    m_minimumDistance = isNumber ? 0 : minDist.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(m_minimumDistance))
        errors << QStringLiteral("\nERROR minDist is not a number: '%1'%2")
                      .arg(minDist, minDist.contains(QLatin1String("${"))
                                        ? QStringLiteral(" (is the variable defined?)")
                                        : QString());
    if (errors.isEmpty()) {
        m_parameters = knnParameterTable().forRun(m_parameters, adjusted);
        return false;
    }
    for (const QString &error : errors)
        failRun(op, error);
    return true;
}

QStringList KnnRun::sizeErrors() const {
    const KnnParameters &p = m_parameters;
    const double blockBytes
        = double(p.blockSize) * neighbours::paddedFloats(int(p.variables.size())) * sizeof(float);
    QStringList errors{
        machineMemoryError(QStringLiteral("blockSize %1").arg(p.blockSize), blockBytes,
                           "for one block of rows"),
        // The index and every thread's query take memory for every axis whatever
        // the rows.
        machineMemoryError(QStringLiteral("m %1").arg(p.m),
                           neighbours::neighbourSearchBytes(0, p.m, p.k, runThreadCount(p.ncpu)),
                           "for the axes alone")};
    errors.removeAll(QString());
    return errors;
}

bool KnnRun::step(ActionItem &op) {
    OneRow *row = op.getNextRowFromInPin(0);
    if (m_firstCall && !row && op.collectives() && op.mustComputeFull()) {
        startEmptyPart();
    } else if (m_firstCall) {
        if (!row)
            return true; // an empty pin: no output
        // The layout pass's row carries the column names alone: a missing column is found
        // before any row is read.
        if (!locateColumns(op, *row))
            return true;
        declareOutputColumns(op.getOutputRowForOutputPin(0));
        if (!op.mustComputeFull()) {
            writePlaceholderRow(op);
            return true;
        }
        m_firstCall = false;
        m_rows = neighbours::RowStorage(m_numbers.variableCount(), m_parameters.blockSize);
        if (m_fromColumn >= 0)
            m_fromFilter.reserveFirstChunk();
        if (m_toColumn >= 0)
            m_toFilter.reserveFirstChunk();
    }
    if (row)
        return storeRow(op, row);

    if (!m_searched) {
        m_searched = true;
        if (search(op))
            return true;
    }
    if (m_nextOutputRow == m_rowCount) {
        release();
        return true;
    }
    writeOutputRow(op, m_nextOutputRow++);
    return false;
}

bool KnnRun::locateColumns(ActionItem &op, const OneRow &row) {
    const KnnParameters &p = m_parameters;
    InputColumns columns(op, row, 0);
    m_numbers.locate(columns, p.variables, neighbours::largestStoredValue(int(p.variables.size())));
    m_keyColumn = columns.find(p.primaryKey);
    // The optional filters: named, their columns must be there, or the run would quietly search
    // rows that were meant to be left out.
    m_fromColumn = p.from.isEmpty() ? -1 : columns.find(p.from);
    m_toColumn = p.to.isEmpty() ? -1 : columns.find(p.to);
    return columns.allFound();
}

bool KnnRun::storeRow(ActionItem &op, OneRow *row) {
    const bool to = m_toColumn < 0 || selectedBy(row, m_toColumn);
    const bool from = m_fromColumn < 0 || selectedBy(row, m_fromColumn);
    if (!to && !from)
        return false; // neither searched nor a candidate: the row is dropped, unnumbered
    if (m_toColumn >= 0)
        m_toFilter.append(to ? 1 : 0);
    if (m_fromColumn >= 0)
        m_fromFilter.append(from ? 1 : 0);
    m_keyTexts.append(row->col(m_keyColumn));

    float *stored = m_rows.appendRow();
    if (!m_numbers.read(op, *row, stored))
        return true;
    if (measuresOnTheEarth(m_parameters) && !onTheEarth(op, *row, stored))
        return true;
    return false;
}

bool KnnRun::onTheEarth(ActionItem &op, const OneRow &row, const float *stored) const {
    const neighbours::Distance distance = distanceOf(m_parameters);
    for (int v = 0; v < distance.rangedVariables(); ++v) {
        const neighbours::Distance::ValueRange range = distance.valueRange(v);
        if (std::fabs(stored[v]) <= range.limit)
            continue;
        failRun(op, QStringLiteral("\nERROR var %1 is not a %2 in degrees: '%3' (it lies between "
                                   "-%4 and %4)")
                        .arg(m_parameters.variables[v], QLatin1String(range.what),
                             row.col(m_numbers.column(v)))
                        .arg(range.limit));
        return false;
    }
    return true;
}

bool KnnRun::search(ActionItem &op) {
    if (op.collectives())
        return searchAcrossRanks(op);
    if (op.runStatus.load() != kRunRunning)
        return true; // stopped while reading (the host ends the input pin): nothing to build
    m_rowCount = m_rows.rowCount();
    if (m_rowCount == 0)
        return false; // every row was dropped: nothing to search, no output

    OperatorRunControl control(op);
    const int threads = prepareRunThreads(m_parameters.ncpu, control);
    switch (KnnSearchMethod(m_parameters.searchMethod)) {
    case KnnSearchMethod::Graph:
        if (!measuresOnTheEarth(m_parameters)) {
            searchGraph(op, control, threads);
            break;
        }
        // Two variables on the sphere are what the exact search is quickest at.
        control.log(kLogInformation, "searchMethod=2: the graph search is for many variables; "
                                     "with the Earth distance the exact search (searchMethod=1) "
                                     "runs instead");
        searchExact(op, control, threads);
        break;
    case KnnSearchMethod::Exact:
        searchExact(op, control, threads);
        break;
    case KnnSearchMethod::ProjectionIndex:
        searchProjectionIndex(op, control, threads);
        break;
    }
    m_rows.releaseRowPointers();
    return op.runStatus.load() != kRunRunning;
}

neighbours::NeighbourListSettings KnnRun::listSettings(int threads) const {
    neighbours::NeighbourListSettings settings;
    settings.k = m_parameters.k;
    settings.minimumDistance = m_minimumDistance;
    settings.from = m_fromColumn >= 0 ? &m_fromFilter : nullptr;
    settings.to = m_toColumn >= 0 ? &m_toFilter : nullptr;
    settings.threadCount = threads;
    return settings;
}

bool KnnRun::fitsTheMachine(ActionItem &op, double bytes, const QString &what) {
    const QString tooLarge = machineMemoryError(what, bytes);
    if (tooLarge.isNull())
        return true;
    failRun(op, tooLarge);
    return false;
}

void KnnRun::searchProjectionIndex(ActionItem &op, RunControl &control, int threads) {
    const KnnParameters &p = m_parameters;
    const double needed
        = neighbours::neighbourSearchBytes(m_rowCount, p.m, p.k, threads, measuresOnTheEarth(p));
    if (!fitsTheMachine(op, needed,
                        QStringLiteral("the search over %1 rows with m %2 and k %3")
                            .arg(m_rowCount)
                            .arg(p.m)
                            .arg(p.k)))
        return;
    seedRandom(p.seed); // the index build draws from it
    // Pointers into the blocks: the kernel reads the rows where they are.
    const neighbours::NeighbourIndex index(int(p.variables.size()), m_rowCount,
                                           m_rows.rowPointers(), p.m, p.maxNeighbour, distanceOf(p),
                                           p.optimisticStop, &control, threads);
    computeNeighbourLists(index, listSettings(threads), control, m_lists);
    logCandidateLimit(control);
}

void KnnRun::logCandidateLimit(RunControl &control) const {
    if (!control.running())
        return;
    if (m_lists.rowsAtCandidateLimit > 0) // the run succeeds
        control.log(kLogWarning, candidateLimitLine(m_lists, m_parameters.maxNeighbour));
    // What says most of an approximate search: how many rows it may have cut short.
    MainUI::setRunHeadline({{QStringLiteral("rows at the candidate limit"),
                             QString::fromStdString(candidateLimitShare(m_lists))}});
}

void KnnRun::searchExact(ActionItem &op, RunControl &control, int threads) {
    const KnnParameters &p = m_parameters;
    const neighbours::RowSet rows{int(p.variables.size()), m_rowCount, m_rows.rowPointers()};
    if (!fitsTheMachine(
            op, neighbours::exactSearchBytes(rows, p.k, threads),
            QStringLiteral("the exact search over %1 rows with k %2").arg(m_rowCount).arg(p.k)))
        return;
    neighbours::computeExactNeighbourLists(rows, distanceOf(p), listSettings(threads), control,
                                           m_lists);
}

void KnnRun::searchGraph(ActionItem &op, RunControl &control, int threads) {
    const KnnParameters &p = m_parameters;
    if (!fitsTheMachine(
            op, neighbours::graphSearchBytes(m_rowCount, p.k, threads),
            QStringLiteral("the graph search over %1 rows with k %2").arg(m_rowCount).arg(p.k)))
        return;
    seedRandom(p.seed); // the graph's random splits and samples follow from two draws
    neighbours::computeGraphNeighbourLists(m_rows.rowPointers(), m_rowCount,
                                           int(p.variables.size()), distanceOf(p),
                                           listSettings(threads), control, m_lists);
}

void KnnRun::declareOutputColumns(OneRow *out) const {
    if (!out)
        return;
    const int k = m_parameters.k;
    // Two leading columns, then an index and a distance for each neighbour. With k = 2 there are
    // 6: key, This_Idx, NN_Idx_1, NN_Dist_1, NN_Idx_2, NN_Dist_2.
    out->setNumberOfColumns(2 * k + 2);
    out->setColName(0, m_parameters.primaryKey);
    out->setColName(1, QStringLiteral("This_Idx"));
    out->setMetaType(1, MetaInfo(kMetaKey, -1));
    for (int i = 1; i <= k; ++i) {
        out->setColName(2 * i, QStringLiteral("NN_Idx_%1").arg(i));
        out->setMetaType(2 * i, MetaInfo(kMetaKey, -1));
        out->setColName(2 * i + 1, QStringLiteral("NN_Dist_%1").arg(i));
        out->setMetaType(2 * i + 1, MetaInfo(kMetaDouble, -1));
    }
}

void KnnRun::writePlaceholderRow(ActionItem &op) {
    OneRow *out = op.getOutputRowForOutputPin(0);
    if (!out)
        return;
    m_rowBuffer.reset();
    out->setColAsString(0, QStringLiteral("a"), m_rowBuffer);
    out->setColAsKey(1, 0, m_rowBuffer);
    // Covers every neighbour column: with k = 2 it sets columns 5 down to 2 to null.
    for (int c = 2 * m_parameters.k + 1; c >= 2; --c)
        out->setNull(c);
    op.setRowReadyForOutput(0);
}

void KnnRun::writeOutputRow(ActionItem &op, int j) {
    m_rowBuffer.reset();
    OneRow *out = op.getOutputRowForOutputPin(0);
    if (!out)
        return;
    out->setColAsString(0, m_keyTexts.at(j), m_rowBuffer);
    out->setColAsKey(1, m_firstRow + j, m_rowBuffer);
    const int k = m_parameters.k;
    int found = m_lists.counts[j];
    if (m_fromColumn >= 0 && !m_fromFilter.selected(j))
        found = 0;
    // The neighbour cells point into the lists, which live until run end.
    const char **cells = out->getAllColForWrite();
    for (int i = 0; i < found; ++i) {
        cells[2 + 2 * i] = reinterpret_cast<const char *>(&m_lists.neighbours[j][i]);
        cells[3 + 2 * i] = reinterpret_cast<const char *>(&m_lists.distances[j][i]);
    }
    for (int i = found; i < k; ++i) {
        out->setNull(2 + 2 * i);
        out->setNull(3 + 2 * i);
    }
    op.setRowReadyForOutput(0);
}

void KnnRun::release() {
    neighbours::freeNeighbourLists(m_lists);
    m_keyTexts.clear();
    m_rows.release();
    m_numbers.clear();
    m_fromFilter.release();
    m_toFilter.release();
    m_rowBuffer.deepReset(0);
}
