// SPDX-License-Identifier: LicenseRef-Koralith
// The output table of a run, for a table view, and its saving as CSV.
#pragma once

#include "host/services/memory_table.h"

#include <QAbstractTableModel>

/// Read-only view of a MemoryTable; null cells show empty and are greyed in the tool tip.
class OutputTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit OutputTableModel(QObject *parent = nullptr);

    void setTable(MemoryTable table);
    const MemoryTable &table() const { return m_table; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    MemoryTable m_table;
};

/// Writes table to path as CSV with a header row; a null cell is an empty field and an empty
/// text "" so they read back apart. The file is replaced only when everything was written.
bool saveTableAsCsv(const MemoryTable &table, const QString &path, char separator, QString *error);
