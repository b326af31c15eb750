// SPDX-License-Identifier: LicenseRef-Koralith
// CSV files as table sources and sinks of a run.
#pragma once

#include "csv_reader.h"
#include "csv_writer.h"
#include "table_stream.h"

#include <QFile>
#include <QSaveFile>

#include <memory>

/// Streams a CSV file with a header row of column names. An unquoted empty field is a null
/// cell. A record whose field count differs from the header's is an error; so is a blank line
/// in a table of more than one column (in a one-column table it is a null cell).
class CsvTableSource : public TableSource
{
public:
    /// Opens path and reads its header; null with *error set when that fails.
    static std::unique_ptr<CsvTableSource> open(const QString &path, char separator,
                                                QString *error);

    QStringList columnNames() const override { return m_columns; }
    bool readRow(OneRow &row, RowBuffer &buffer) override;
    QString errorString() const override { return m_reader.errorString(); }

private:
    CsvTableSource(const QString &path, char separator);

    QFile m_file;
    CsvReader m_reader;
    QStringList m_columns;
};

/// Writes an output pin as CSV: the header from the output row's column names, then the rows.
/// A file is written through QSaveFile and replaces what was there only when the run succeeded;
/// standard output streams rows as they come.
class CsvTableSink : public TableSink
{
public:
    /// Prepares path for writing; null with *error set when that fails.
    static std::unique_ptr<CsvTableSink> toFile(const QString &path, char separator,
                                                QString *error);
    static std::unique_ptr<CsvTableSink> toStandardOutput(char separator);

    bool writeRow(const OneRow &row) override;
    bool finish(const OneRow &row, bool succeeded) override;
    QString errorString() const override { return m_error; }

private:
    CsvTableSink(std::unique_ptr<QFileDevice> device, const QString &name, char separator,
                 bool flushEachRow);
    bool writeHeaderOnce(const OneRow &row);
    bool writeFailed(const QString &reason);

    std::unique_ptr<QFileDevice> m_device;
    QString m_name;
    CsvWriter m_writer;
    bool m_flushEachRow;
    bool m_headerWritten = false;
    QString m_error;
};
