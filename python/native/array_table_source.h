// SPDX-License-Identifier: LicenseRef-Koralith
// An input pin's table over arrays in memory (the columns of a DataFrame): numbers are read where
// they are, row by row, with no text in between.
#pragma once

#include "host/services/table_stream.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

/// How the values of an array column are stored, element by element.
enum class ElementType {
    Float64,
    Float32,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Bool
};

/// One column of a table: a strided array of numbers, or text cells encoded once.
class ArrayColumn {
public:
    /// n numbers of type at data, stride bytes apart. missing, when not null, holds n flags, true
    /// where the cell is null (a masked array). A floating-point NaN is a null cell too: it is how
    /// a frame marks a missing number.
    static ArrayColumn numbers(const QString &name, ElementType type, const char *data,
                               std::ptrdiff_t stride, const bool *missing);
    /// A column of text cells, filled by appendText and appendNull, one call per row.
    static ArrayColumn texts(const QString &name);

    void appendText(const char *utf8, std::size_t size);
    void appendNull();

    const QString &name() const { return m_name; }
    /// The meta type its cells get: doubles, 32-bit keys for integers that fit, text otherwise.
    int metaType() const { return m_meta; }

    /// Sets cell column of row to the value of data row r, in buffer where it cannot point at
    /// the array itself.
    void setCell(OneRow &row, int column, std::int64_t r, RowBuffer &buffer) const;

    /// Integers that a double cannot hold exactly (beyond 2^53) become text cells here, so
    /// every digit reaches the operator; the others are read in place. Call once, for n rows.
    void settleIntegers(std::int64_t n);

private:
    ArrayColumn(const QString &name, ElementType type, const char *data, std::ptrdiff_t stride,
                const bool *missing, int meta);
    double number(std::int64_t r) const;
    std::int64_t wholeNumber(std::int64_t r) const;

    QString m_name;
    ElementType m_type = ElementType::Float64;
    const char *m_data = nullptr;
    std::ptrdiff_t m_stride = 0;
    const bool *m_missing = nullptr;
    int m_meta = 0;
    bool m_text = false;
    std::vector<char> m_cells;             // the text cells, one after the other
    std::vector<std::int64_t> m_cellStart; // where each row's cell starts; -1: null
};

/// The rows of equally long columns, in order. The arrays must outlive the source.
class ArrayTableSource : public TableSource {
public:
    ArrayTableSource(std::vector<ArrayColumn> columns, std::int64_t rowCount);

    QStringList columnNames() const override { return m_names; }
    bool readRow(OneRow &row, RowBuffer &buffer) override;
    QString errorString() const override { return QString(); }

    std::int64_t rowCount() const { return m_rowCount; }

private:
    std::vector<ArrayColumn> m_columns;
    QStringList m_names;
    std::int64_t m_rowCount;
    std::int64_t m_next = 0;
    const OneRow *m_typedRow = nullptr; // the row whose meta types were set
};
