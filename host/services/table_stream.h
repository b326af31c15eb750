// SPDX-License-Identifier: LicenseRef-Koralith
// Tables as the host streams them: a source feeds an input pin, a sink takes an output pin.
#pragma once

#include <QString>
#include <QStringList>

class OneRow;
class RowBuffer;

/// A table read one row at a time.
class TableSource {
public:
    virtual ~TableSource() = default;
    virtual QStringList columnNames() const = 0;
    /// Sets the cells of row (named after columnNames()) to the next row, stored in buffer.
    /// False at the end of the table and on an error; errorString() is empty at the end.
    virtual bool readRow(OneRow &row, RowBuffer &buffer) = 0;
    virtual QString errorString() const = 0;
};

/// Where the rows of an output pin go.
class TableSink {
public:
    virtual ~TableSink() = default;
    /// Takes one complete row; false when it could not be stored.
    virtual bool writeRow(const OneRow &row) = 0;
    /// The run is over. row is the output row as the operator left it: its columns name the
    /// table even when no row was written. A sink must not replace stored data unless succeeded.
    virtual bool finish(const OneRow &row, bool succeeded) = 0;
    virtual QString errorString() const = 0;
};
