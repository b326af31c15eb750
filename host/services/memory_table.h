// SPDX-License-Identifier: LicenseRef-Koralith
// Tables held in memory: a source for input pins and a sink that collects an output pin.
#pragma once

#include "host/services/table_stream.h"
#include "plugin/contract/row.h"

#include <QStringList>
#include <QVector>

/// A table of text cells; a null QString is a null cell, an empty one an empty text.
struct MemoryTable {
    QStringList columns;
    QVector<QStringList> rows;
};

class MemoryTableSource : public TableSource {
public:
    explicit MemoryTableSource(MemoryTable table);

    QStringList columnNames() const override { return m_table.columns; }
    /// A row with another number of cells than there are columns is an error.
    bool readRow(OneRow &row, RowBuffer &buffer) override;
    QString errorString() const override { return m_error; }

private:
    MemoryTable m_table;
    int m_next = 0;
    QString m_error;
};

/// Collects rows as text (numbers in their shortest exact form, as OneRow::col gives them).
class MemoryTableSink : public TableSink {
public:
    bool writeRow(const OneRow &row) override;
    bool finish(const OneRow &row, bool succeeded) override;
    QString errorString() const override { return QString(); }

    const MemoryTable &table() const { return m_table; }
    /// The meta type of every column, as the operator declared them.
    const QVector<MetaInfo> &metaTypes() const { return m_metas; }
    bool finished() const { return m_finished; }
    bool succeeded() const { return m_succeeded; }

private:
    void takeLayout(const OneRow &row);

    MemoryTable m_table;
    QVector<MetaInfo> m_metas;
    bool m_haveLayout = false;
    bool m_finished = false;
    bool m_succeeded = false;
};
