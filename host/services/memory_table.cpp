// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/memory_table.h"

// Feeds a table held in memory to an input pin row by row, and collects an output pin's rows into
// another. The source walks its table with m_next; the sink fixes its columns and meta types at
// the first writeRow or finish, whichever comes first.
MemoryTableSource::MemoryTableSource(MemoryTable table) : m_table(std::move(table)) {}

bool MemoryTableSource::readRow(OneRow &row, RowBuffer &buffer) {
    // False means the end or an error, and errorString tells them apart; an error is final.
    if (m_next >= m_table.rows.size() || !m_error.isEmpty())
        return false;
    const QStringList &cells = m_table.rows[m_next];
    if (cells.size() != m_table.columns.size()) {
        m_error = QStringLiteral("row %1 has %2 cells, the table has %3 columns")
                      .arg(m_next + 1)
                      .arg(cells.size())
                      .arg(m_table.columns.size());
        return false;
    }
    ++m_next;
    for (int i = 0; i < cells.size(); ++i) {
        if (cells[i].isNull())
            row.setNull(i);
        else
            row.setCol(i, OneRow::encodeText(cells[i], buffer));
    }
    return true;
}

bool MemoryTableSink::writeRow(const OneRow &row) {
    takeLayout(row);
    QStringList cells;
    cells.reserve(row.getNumberOfColumns());
    for (int i = 0; i < row.getNumberOfColumns(); ++i)
        cells.append(row.col(i));
    m_table.rows.append(cells);
    return true;
}

bool MemoryTableSink::finish(const OneRow &row, bool succeeded) {
    // Gives an output without rows its columns, since no writeRow has taken them.
    takeLayout(row);
    m_finished = true;
    m_succeeded = succeeded;
    return true;
}

void MemoryTableSink::takeLayout(const OneRow &row) {
    if (m_haveLayout)
        return;
    m_haveLayout = true;
    m_table.columns = row.columnNames();
    for (int i = 0; i < row.getNumberOfColumns(); ++i)
        m_metas.append(row.getMetaType(i));
}
