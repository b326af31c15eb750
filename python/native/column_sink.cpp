// SPDX-License-Identifier: LicenseRef-Koralith
#include "python/native/column_sink.h"

#include "host/lib/cell_text.h"
#include "plugin/contract/row.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

// Gathers output rows into typed arrays, column by column. takeLayout fixes names and kinds from
// the first row seen, whether writeRow or finish brings it, and later rows are read by that
// layout. append then stores one entry per cell, nulls included, so that a column's arrays stay
// equally long; a failed allocation in writeRow turns into an error text and a false return.
ColumnSink::ColumnSink(std::int64_t expectedRows) : m_expectedRows(expectedRows) {}

void ColumnSink::takeLayout(const OneRow &row) {
    if (m_haveLayout)
        return;
    m_haveLayout = true;
    // A negative guess would wrap to a huge size_t and make reserve fail.
    const std::size_t reserved = std::size_t(m_expectedRows > 0 ? m_expectedRows : 0);
    for (int c = 0; c < row.getNumberOfColumns(); ++c) {
        CollectedColumn column;
        column.name = row.getColName(c);
        switch (row.getMetaType(c).type) {
        case kMetaKey:
            column.kind = CollectedColumn::Kind::Key;
            column.keys.reserve(reserved);
            column.nulls.reserve(reserved);
            break;
        case kMetaDouble:
            column.kind = CollectedColumn::Kind::Double;
            column.doubles.reserve(reserved);
            break;
        default:
            column.kind = CollectedColumn::Kind::Text;
            column.textEnds.reserve(reserved);
            column.nulls.reserve(reserved);
            break;
        }
        m_columns.push_back(std::move(column));
    }
}

void ColumnSink::append(CollectedColumn &column, const char *cell) {
    switch (column.kind) {
    case CollectedColumn::Kind::Key: {
        // A null key stores 0 as a filler; the flag in nulls tells it from a real 0.
        std::int32_t key = 0;
        if (cell)
            std::memcpy(&key, cell, sizeof key);
        column.keys.push_back(key);
        column.nulls.push_back(cell ? 0 : 1);
        return;
    }
    case CollectedColumn::Kind::Double: {
        double value = std::numeric_limits<double>::quiet_NaN();
        if (cell)
            std::memcpy(&value, cell, sizeof value);
        column.doubles.push_back(value);
        return;
    }
    case CollectedColumn::Kind::Text: {
        const char *utf8 = nullptr;
        std::size_t size = 0;
        if (textCellBytes(cell, &utf8, &size))
            column.text.append(utf8, size);
        // An end is stored even when nothing was appended, as the next row starts there: "ab", an
        // empty text and "c" give ends 2, 2, 3.
        column.textEnds.push_back(std::int64_t(column.text.size()));
        column.nulls.push_back(cell ? 0 : 1);
        return;
    }
    }
}

bool ColumnSink::writeRow(const OneRow &row) {
    try {
        takeLayout(row);
        const int count = std::min(int(m_columns.size()), row.getNumberOfColumns());
        for (int c = 0; c < count; ++c)
            append(m_columns[std::size_t(c)], row.getCol(c));
    } catch (const std::bad_alloc &) {
        m_error = QStringLiteral("out of memory: the output table does not fit after %1 rows")
                      .arg(m_rows);
        return false;
    }
    ++m_rows;
    return true;
}

bool ColumnSink::finish(const OneRow &row, bool succeeded) {
    // With no rows written, this is where the columns get their names and kinds, so an empty table
    // keeps its columns.
    takeLayout(row);
    m_kept = succeeded;
    return true;
}
