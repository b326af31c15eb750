// SPDX-License-Identifier: LicenseRef-Koralith
// An output pin collected column by column into arrays a frame can wrap as they are.
#pragma once

#include "host/services/table_stream.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

/// One output column, typed by the meta type the operator declared: 32-bit keys with a flag per
/// null cell, doubles with NaN for a null cell, or text (UTF-8 bytes, where each row's text ends,
/// and a flag per null cell).
struct CollectedColumn {
    enum class Kind { Key, Double, Text };

    QString name;
    Kind kind = Kind::Text;
    std::vector<std::int32_t> keys;
    std::vector<double> doubles;
    std::vector<std::uint8_t> nulls; // 1 for a null cell (keys and texts), as numpy holds bools
    std::string text;
    std::vector<std::int64_t> textEnds;
};

/// Takes the rows of an output pin. Rows that cannot be stored (memory) fail the run as a host
/// error, with what failed.
class ColumnSink : public TableSink {
public:
    /// expectedRows: how many rows to make room for at once (a guess; more still fit).
    explicit ColumnSink(std::int64_t expectedRows);

    bool writeRow(const OneRow &row) override;
    bool finish(const OneRow &row, bool succeeded) override;
    QString errorString() const override { return m_error; }

    /// Whether the run ended and kept its table.
    bool kept() const { return m_kept; }
    std::int64_t rowCount() const { return m_rows; }
    std::vector<CollectedColumn> &columns() { return m_columns; }

private:
    void takeLayout(const OneRow &row);
    void append(CollectedColumn &column, const char *cell);

    std::int64_t m_expectedRows;
    bool m_haveLayout = false;
    bool m_kept = false;
    std::int64_t m_rows = 0;
    std::vector<CollectedColumn> m_columns;
    QString m_error;
};
