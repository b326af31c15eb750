// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN run: run-start checks, reading rows into float blocks, the search, writing the output.
#include "knn_run.h"

#include "cell_value.h"
#include "distance.h"
#include "neighbour_index.h"
#include "operator_run_control.h"

#include "action_item.h"
#include "main_ui.h"
#include "random.h"
#include "ui_services.h"

#include <omp.h>

namespace {

// The OpenMP maximum as the process started: the thread count of a run with no limit.
const int g_maximumThreads = omp_get_max_threads();

constexpr int kEarthDistance = 4;

QString cannotFindColumn(const QString &name) {
    return QStringLiteral("\nERROR cannot find column '") + name + QStringLiteral("' on pin 0");
}

// A row is selected by a filter column unless the cell holds the number 0; a cell that is not a
// number (text, null) selects it.
bool selectedBy(const OneRow *row, int column) {
    bool ok = false;
    const double value = row->colAsDouble(column, &ok);
    return !ok || value != 0;
}

} // namespace

bool KnnRun::start(const KnnParameters &parameters, ActionItem &op) {
    release(); // whatever a run that ended in an error left behind
    m_parameters = parameters;
    m_firstCall = true;
    m_searched = false;
    m_nextOutputRow = 0;
    m_rowCount = 0;
    m_keyColumn = m_fromColumn = m_toColumn = -1;

    const KnnParameters &p = m_parameters;
    QStringList errors;
    if (p.distanceDefinition == kEarthDistance && p.variables.size() != 2)
        errors << QStringLiteral(
            "\nERROR: Earth distance is not defined using 2 variables (latitude&longitude)");
    // The counts of the lists are bytes, and storage, index and lists need room for a row.
    if (p.k < 1 || p.k > 255)
        errors << QStringLiteral("\nERROR k must be between 1 and 255");
    if (p.m < 1)
        errors << QStringLiteral("\nERROR m must be at least 1");
    if (p.blockSize < 1)
        errors << QStringLiteral("\nERROR blockSize must be at least 1");
    if (p.maxNeighbour < 1)
        errors << QStringLiteral("\nERROR maxNeighbour must be at least 1");
    if (errors.isEmpty())
        return false;
    for (const QString &error : errors)
        MainUI::addLog(MainUI::Error, error);
    op.failRun();
    return true;
}

bool KnnRun::step(ActionItem &op) {
    OneRow *row = op.getNextRowFromInPin(0);
    if (m_firstCall) {
        if (!row)
            return true; // an empty pin: no output
        declareOutputColumns(op.getOutputRowForOutputPin(0));
        if (!op.mustComputeFull()) {
            writePlaceholderRow(op);
            return true;
        }
        m_firstCall = false;
        if (!prepareFirstRow(op, row))
            return true;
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

bool KnnRun::prepareFirstRow(ActionItem &op, OneRow *row) {
    const KnnParameters &p = m_parameters;
    bool missingVariable = false;
    for (const QString &name : p.variables) {
        const int index = row->getIndexOfColumn(name);
        m_columnIndices.append(index);
        if (index < 0) {
            MainUI::addLog(MainUI::Error, cannotFindColumn(name));
            op.failRun();
            missingVariable = true;
        }
    }
    m_keyColumn = row->getIndexOfColumn(p.primaryKey);
    if (m_keyColumn < 0) {
        MainUI::addLog(MainUI::Error, cannotFindColumn(p.primaryKey));
        op.failRun();
        return false;
    }
    if (missingVariable)
        return false;

    // Optional filter columns: a missing one is a warning, and the run goes on without it.
    auto findFilter = [&](const QString &name, int &column, neighbours::RowFlags &filter) {
        column = -1;
        if (name.isEmpty())
            return;
        column = row->getIndexOfColumn(name);
        if (column >= 0) {
            filter.reserveFirstChunk();
        } else {
            MainUI::addLog(MainUI::Warning, cannotFindColumn(name));
            op.warningFlag = 1;
        }
    };
    findFilter(p.from, m_fromColumn, m_fromFilter);
    findFilter(p.to, m_toColumn, m_toFilter);

    m_rows = neighbours::RowStorage(int(p.variables.size()), p.blockSize);
    return true;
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
    QString key = row->col(m_keyColumn);
    detach(key);
    m_keyTexts.append(key);

    float *stored = m_rows.appendRow();
    for (int v = int(m_columnIndices.size()) - 1; v >= 0; --v) {
        bool isNumber = false;
        const double value = row->colAsDouble(m_columnIndices[v], &isNumber);
        const neighbours::CellValue cell = neighbours::storeCellValue(isNumber, value, stored[v]);
        if (cell != neighbours::CellValue::Stored) {
            MainUI::addLog(MainUI::Error, QString::fromStdString(neighbours::refusedCellLine(
                                              cell, m_parameters.variables[v].toStdString(),
                                              row->col(m_columnIndices[v]).toStdString())));
            op.failRun();
            return true;
        }
    }
    return false;
}

bool KnnRun::search(ActionItem &op) {
    if (op.runStatus.load() != kRunRunning)
        return true; // stopped while reading (the host ends the input pin): nothing to build
    const KnnParameters &p = m_parameters;
    m_rowCount = m_rows.rowCount();
    if (m_rowCount == 0)
        return false; // every row was dropped: nothing to search, no output

    // Pointers into the blocks: the kernel reads the rows where they are.
    const float *const *rows = m_rows.rowPointers();

    const int threads = p.ncpu >= 1 && p.ncpu < g_maximumThreads ? p.ncpu : g_maximumThreads;
    omp_set_max_active_levels(1);

    bool isNumber = false;
    double minimumDistance = op.expandString(p.minDist).toDouble(&isNumber);
    if (!isNumber)
        minimumDistance = 0;

    seedRandom(p.seed); // the index build draws from it
    {
        const neighbours::NeighbourIndex index(
            int(p.variables.size()), m_rowCount, rows, p.m, p.maxNeighbour,
            neighbours::distanceFunctionFor(p.distanceDefinition), p.optimisticStop);
        neighbours::NeighbourListSettings settings;
        settings.k = p.k;
        settings.minimumDistance = minimumDistance;
        settings.from = m_fromColumn >= 0 ? &m_fromFilter : nullptr;
        settings.to = m_toColumn >= 0 ? &m_toFilter : nullptr;
        settings.threadCount = threads;
        OperatorRunControl control(op);
        computeNeighbourLists(index, settings, control, m_lists);
    }
    m_rows.releaseRowPointers();
    return op.runStatus.load() != kRunRunning;
}

void KnnRun::declareOutputColumns(OneRow *out) const {
    if (!out)
        return;
    const int k = m_parameters.k;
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
    for (int c = 2 * m_parameters.k + 1; c >= 2; --c)
        out->setNull(c);
    op.setRowReadyForOutput(0);
}

void KnnRun::writeOutputRow(ActionItem &op, int j) {
    m_rowBuffer.reset();
    OneRow *out = op.getOutputRowForOutputPin(0);
    if (!out)
        return;
    out->setColAsString(0, m_keyTexts[j], m_rowBuffer);
    out->setColAsKey(1, j, m_rowBuffer);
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
    m_columnIndices.clear();
    m_fromFilter.release();
    m_toFilter.release();
    m_rowBuffer.deepReset(0);
}
