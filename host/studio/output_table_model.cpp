// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/output_table_model.h"

#include "host/services/csv_writer.h"
#include "plugin/contract/row.h"

#include <QSaveFile>

// Presents a run's MemoryTable to a table view and writes such a table to a CSV file. The model
// holds its own table, which setTable swaps as a whole, and data and headerData read from it on
// demand. saveTableAsCsv is independent of the model: it turns the text cells back into rows for
// CsvWriter.
OutputTableModel::OutputTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void OutputTableModel::setTable(MemoryTable table) {
    // The swap has to sit between the two reset calls, so that views drop indexes into the old
    // table.
    beginResetModel();
    m_table = std::move(table);
    endResetModel();
}

int OutputTableModel::rowCount(const QModelIndex &parent) const {
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_table.rows.size());
}

int OutputTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_table.columns.size());
}

QVariant OutputTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_table.rows.size())
        return {};
    // value() gives a null string where a row is shorter than the header, so a missing cell gets
    // the "(null)" tool tip as well.
    const QString cell = m_table.rows[index.row()].value(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return cell;
    case Qt::ToolTipRole:
        return cell.isNull() ? tr("(null)") : cell;
    default:
        return {};
    }
}

QVariant OutputTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_table.columns.value(section);
    // Sections count from 0, the rows shown from 1.
    return section + 1;
}

bool saveTableAsCsv(const MemoryTable &table, const QString &path, char separator, QString *error) {
    // QSaveFile writes to a temporary file, so until commit succeeds a file already at path keeps
    // its content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    CsvWriter writer(&file, separator);
    bool written = writer.writeHeader(table.columns);
    // The writer takes rows as the host hands them, so each row is rebuilt as text cells.
    OneRow row;
    row.setNumberOfColumns(int(table.columns.size()));
    RowBuffer buffer(0);
    for (int r = 0; written && r < table.rows.size(); ++r) {
        // One row and one buffer serve the whole table; the buffer is reset only once writeRow is
        // done with the previous row.
        buffer.reset();
        const QStringList &cells = table.rows[r];
        for (int c = 0; c < table.columns.size(); ++c) {
            const QString cell = cells.value(c);
            if (cell.isNull())
                row.setNull(c);
            else
                row.setColAsString(c, cell, buffer);
        }
        written = writer.writeRow(row);
    }
    if (!written) {
        *error = QStringLiteral("%1: %2").arg(path, writer.errorString());
        file.cancelWriting();
        return false;
    }
    // Errors from the last flush or from replacing the file show up only here, so success must not
    // be reported earlier.
    if (!file.commit()) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
