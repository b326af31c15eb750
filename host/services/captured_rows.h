// SPDX-License-Identifier: LicenseRef-Koralith
// Output rows copied out cell by cell, so another thread can format them after the operator has
// moved on to its next row.
#pragma once

#include "host/services/byte_buffer.h"

#include <cstddef>

class OneRow;

/// Each cell is kept as its value, typed by its column's meta type when it was captured: a
/// double, a key or text bytes (null cells too). appendCsv gives the same lines as
/// appendCsvRow would have given for the rows then.
class CapturedRows {
public:
    void capture(const OneRow &row);
    /// The bytes the captured cells take.
    std::size_t bytes() const { return m_cells.size(); }
    bool isEmpty() const { return m_cells.isEmpty(); }
    void clear() { m_cells.clear(); }

    /// The CSV lines of every captured row.
    void appendCsv(ByteBuffer &out, char separator) const;

private:
    ByteBuffer m_cells;
};
