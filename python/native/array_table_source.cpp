// SPDX-License-Identifier: LicenseRef-Koralith
#include "python/native/array_table_source.h"

#include "host/lib/cell_text.h"
#include "plugin/contract/row.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Serves a table row by row from strided number arrays and encoded text cells. The
// ArrayTableSource constructor first has its columns scan their integers and settle on one meta
// type apiece; readRow then declares those types on the row and asks the columns to place their
// cells. A cell points into the caller's array or the column's text bytes where the layout fits,
// and otherwise into the RowBuffer, so arrays, source and buffer must all last while the row is
// read.
constexpr std::int64_t kExactInDouble = std::int64_t(1) << 53;

// stride counts bytes and may be negative: with a stride of -8, row 2 lies at data - 16. There is
// no bounds check, so r must be below the row count.
template <typename T> T elementAt(const char *data, std::ptrdiff_t stride, std::int64_t r) {
    T value;
    std::memcpy(&value, data + r * stride, sizeof value); // strided views need not be aligned
    return value;
}

// The cell is as wide as T, so the caller picks T to match the column's meta type: std::int32_t
// for kMetaKey, double for kMetaDouble.
template <typename T> void putCell(OneRow &row, int column, T value, RowBuffer &buffer) {
    char *cell = buffer.allocate(sizeof value);
    std::memcpy(cell, &value, sizeof value);
    row.setCol(column, cell);
}

bool isFloatingPoint(ElementType type) {
    return type == ElementType::Float64 || type == ElementType::Float32;
}

} // namespace

ArrayColumn::ArrayColumn(const QString &name, ElementType type, const char *data,
                         std::ptrdiff_t stride, const bool *missing, int meta)
    : m_name(name), m_type(type), m_data(data), m_stride(stride), m_missing(missing), m_meta(meta) {
}

ArrayColumn ArrayColumn::numbers(const QString &name, ElementType type, const char *data,
                                 std::ptrdiff_t stride, const bool *missing) {
    const int meta = isFloatingPoint(type) ? kMetaDouble : kMetaKey; // settled for integers
    return ArrayColumn(name, type, data, stride, missing, meta);
}

ArrayColumn ArrayColumn::texts(const QString &name) {
    // Type and data are fillers here: m_text makes settleIntegers and setCell branch off before
    // they look at either.
    ArrayColumn column(name, ElementType::Float64, nullptr, 0, nullptr, 0);
    column.m_text = true;
    return column;
}

void ArrayColumn::appendText(const char *utf8, std::size_t size) {
    // Rows are remembered by offset, not pointer, because growing m_cells may move the bytes.
    const std::size_t at = m_cells.size();
    m_cells.resize(at + textCellSize(size));
    writeTextCell(utf8, size, m_cells.data() + at);
    m_cellStart.push_back(std::int64_t(at));
}

void ArrayColumn::appendNull() { m_cellStart.push_back(-1); }

double ArrayColumn::number(std::int64_t r) const {
    switch (m_type) {
    case ElementType::Float64:
        return elementAt<double>(m_data, m_stride, r);
    case ElementType::Float32:
        return elementAt<float>(m_data, m_stride, r);
    default:
        return double(wholeNumber(r));
    }
}

std::int64_t ArrayColumn::wholeNumber(std::int64_t r) const {
    switch (m_type) {
    case ElementType::Int8:
        return elementAt<std::int8_t>(m_data, m_stride, r);
    case ElementType::Int16:
        return elementAt<std::int16_t>(m_data, m_stride, r);
    case ElementType::Int32:
        return elementAt<std::int32_t>(m_data, m_stride, r);
    case ElementType::Int64:
        return elementAt<std::int64_t>(m_data, m_stride, r);
    case ElementType::UInt8:
        return elementAt<std::uint8_t>(m_data, m_stride, r);
    case ElementType::UInt16:
        return elementAt<std::uint16_t>(m_data, m_stride, r);
    case ElementType::UInt32:
        return elementAt<std::uint32_t>(m_data, m_stride, r);
    case ElementType::UInt64: {
        // Beyond the int64 range: as large as it gets, which is beyond 2^53 all the same.
        const auto value = elementAt<std::uint64_t>(m_data, m_stride, r);
        // A plain cast would make 2^63 negative. The clamp loses the digits, so settleIntegers
        // reads such columns as unsigned again when it writes text.
        return value > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : std::int64_t(value);
    }
    case ElementType::Bool:
        return elementAt<std::uint8_t>(m_data, m_stride, r) != 0;
    default:
        return std::int64_t(number(r));
    }
}

void ArrayColumn::settleIntegers(std::int64_t n) {
    if (m_text || isFloatingPoint(m_type))
        return;
    // Starting from 0 never changes the choice, as 0 lies in both ranges below; an empty or fully
    // masked column ends up as keys.
    std::int64_t lowest = 0, highest = 0;
    bool beyondInt64 = false;
    for (std::int64_t r = 0; r < n; ++r) {
        // Whatever lies under a masked cell must not widen the column's type.
        if (m_missing && m_missing[r])
            continue;
        const std::int64_t value = wholeNumber(r);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        beyondInt64 = beyondInt64
                      || (m_type == ElementType::UInt64
                          && value == std::numeric_limits<std::int64_t>::max());
    }
    if (lowest >= std::numeric_limits<std::int32_t>::min()
        && highest <= std::numeric_limits<std::int32_t>::max()) {
        m_meta = kMetaKey;
        return;
    }
    // 2^53 + 1 = 9007199254740993 would round to 9007199254740992 as a double. The type holds for
    // the whole column, so one such value turns all its cells into text, while a highest value of
    // 3000000000 gives doubles.
    if (lowest >= -kExactInDouble && highest <= kExactInDouble) {
        m_meta = kMetaDouble;
        return;
    }
    // Text cells of the exact digits.
    m_meta = 0;
    for (std::int64_t r = 0; r < n; ++r) {
        if (m_missing && m_missing[r]) {
            appendNull();
            continue;
        }
        // The longest results, -9223372036854775808 and 18446744073709551615, take 20 characters,
        // and to_chars adds no terminator.
        char digits[24];
        const auto written = beyondInt64 && m_type == ElementType::UInt64
                                 ? std::to_chars(digits, digits + sizeof digits,
                                                 elementAt<std::uint64_t>(m_data, m_stride, r))
                                 : std::to_chars(digits, digits + sizeof digits, wholeNumber(r));
        appendText(digits, std::size_t(written.ptr - digits));
    }
    m_text = true;
}

void ArrayColumn::setCell(OneRow &row, int column, std::int64_t r, RowBuffer &buffer) const {
    if (m_text) {
        // Nulls were recorded as -1 when the cells were appended, so the mask is not consulted
        // again.
        const std::int64_t start = m_cellStart[std::size_t(r)];
        row.setCol(column, start < 0 ? nullptr : m_cells.data() + start);
        return;
    }
    if (m_missing && m_missing[r]) {
        row.setNull(column);
        return;
    }
    switch (m_type) {
    case ElementType::Float64: {
        const double value = elementAt<double>(m_data, m_stride, r);
        // The operator reads the double where it lies in the array.
        row.setCol(column, std::isnan(value) ? nullptr : m_data + r * m_stride);
        return;
    }
    case ElementType::Float32: {
        const double value = elementAt<float>(m_data, m_stride, r);
        if (std::isnan(value))
            row.setNull(column);
        else
            putCell(row, column, value, buffer);
        return;
    }
    case ElementType::Int32:
        if (m_meta == kMetaKey) {
            row.setCol(column, m_data + r * m_stride);
            return;
        }
        break;
    default:
        break;
    }
    // settleIntegers checked the unmasked values, so the narrowing to 32 bits loses nothing and
    // the doubles are exact.
    if (m_meta == kMetaKey)
        putCell(row, column, std::int32_t(wholeNumber(r)), buffer);
    else
        putCell(row, column, double(wholeNumber(r)), buffer);
}

ArrayTableSource::ArrayTableSource(std::vector<ArrayColumn> columns, std::int64_t rowCount)
    : m_columns(std::move(columns)), m_rowCount(rowCount) {
    for (ArrayColumn &column : m_columns) {
        column.settleIntegers(rowCount);
        m_names.append(column.name());
    }
}

bool ArrayTableSource::readRow(OneRow &row, RowBuffer &buffer) {
    if (m_next >= m_rowCount)
        return false;
    const int count = int(m_columns.size());
    // Types are set when the row object differs from the last one, compared by address; the cells
    // change on each call.
    if (m_typedRow != &row) {
        for (int c = 0; c < count; ++c)
            row.setMetaType(c, MetaInfo(m_columns[std::size_t(c)].metaType(), -1));
        m_typedRow = &row;
    }
    for (int c = 0; c < count; ++c)
        m_columns[std::size_t(c)].setCell(row, c, m_next, buffer);
    ++m_next;
    return true;
}
