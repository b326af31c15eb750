// SPDX-License-Identifier: LicenseRef-Koralith
// CSV files as table sources and sinks of a run.
#pragma once

#include "host/services/compressed_stream.h"
#include "host/services/csv_block_reader.h"
#include "host/services/csv_block_writer.h"
#include "host/services/csv_reader.h"
#include "host/services/output_path.h"
#include "host/services/replacing_file.h"
#include "host/services/separator_finder.h"
#include "host/services/table_stream.h"

#include <QFile>

#include <memory>
#include <optional>

/// Streams a CSV file with a header row of column names. An unquoted empty field is a null
/// cell. A record whose field count differs from the header's is an error; so is a blank line
/// in a table of more than one column (in a one-column table it is a null cell). Standard input
/// and a path that names a pipe or a device are read as their bytes come (StreamDevice): the rows
/// of a slow writer reach the operator one by one, and interruptStreamReads() ends the wait. A
/// table compressed with gzip or zstd (told by its first bytes, whatever its name) is read as it
/// is decompressed. The separator kFindSeparator is found from the first records
/// (findSeparator), which are read ahead and then read again as rows.
class CsvTableSource : public TableSource {
public:
    /// Opens path and reads its header; null with *error set when that fails. The rows of a
    /// large regular file that is not compressed are read ahead on worker threads (see
    /// CsvBlockReader), which start with the first row asked for, on the thread that reads; when
    /// the system gives none, the rows are read record by record.
    static std::unique_ptr<CsvTableSource> open(const QString &path, char separator, QString *error,
                                                const CsvBlockReader::Settings &reading = {});
    /// The same from the process's standard input, named "standard input" in messages.
    static std::unique_ptr<CsvTableSource> fromStandardInput(char separator, QString *error);

    /// The separator the table is read with, given or found.
    char separator() const { return m_separator; }
    /// For a found separator, the line that says which and why ("in.csv: the separator is ';':
    /// it splits the header and the first 20 records into 3 fields each"); else empty.
    QString separatorNote() const;
    Compression compression() const { return m_compression; }
    /// The descriptor of a regular file (-1 for a stream), kept open by the source.
    int descriptor() const { return m_descriptor; }
    /// Where the rows start (just after the header) and the lines the header takes.
    long long headerEnd() const { return m_reader.position(); }
    long long headerLines() const { return m_reader.nextLine() - 1; }
    /// From now on the rows are those of bytes [begin, end) of the file (regular and not
    /// compressed), a run of whole records whose first starts on line firstLine: one part of a
    /// table that several processes read.
    /// False when the system gave no thread to read it with.
    bool readPart(long long begin, long long end, long long firstLine,
                  const CsvBlockReader::Settings &reading = {});

    QStringList columnNames() const override { return m_columns; }
    bool readRow(OneRow &row, RowBuffer &buffer) override;
    QString errorString() const override;

private:
    CsvTableSource(std::unique_ptr<QIODevice> device, const QString &name, char separator);
    /// Reads the rows from here on through a CsvBlockReader, if it can start.
    void startReadingAhead();
    /// The source over input, decompressed when its first bytes say so, with its separator
    /// found when asked, and its header read; empty is what the input's emptiness is called.
    static std::unique_ptr<CsvTableSource> fromDevice(std::unique_ptr<QIODevice> input,
                                                      const QString &name, char separator,
                                                      const char *empty, QString *error);
    /// Reads the header of the opened m_device; what is empty means the input names.
    static std::unique_ptr<CsvTableSource> readHeader(std::unique_ptr<CsvTableSource> source,
                                                      const char *empty, QString *error);

    // The input (a QFile for a regular file, else a StreamDevice) behind the bytes read ahead of
    // the reader, and its decompression.
    std::unique_ptr<QIODevice> m_device;
    int m_descriptor = -1; // a regular file's
    CsvReader m_reader;
    QString m_name;
    char m_separator;
    QStringList m_columns;
    bool m_firstRow = true;
    // A large regular file's descriptor and how to read it ahead, until the first row starts it.
    int m_readAheadDescriptor = -1;
    std::optional<CsvBlockReader::Settings> m_readAhead;
    Compression m_compression = Compression::None;
    FoundSeparator m_found; // its separator is kFindSeparator for a separator given
    std::unique_ptr<CsvBlockReader> m_blocks; // null: the rows are read here, one by one
};

/// Writes an output pin as CSV: the header from the output row's column names, then the rows.
/// Nothing reaches the destination unless the run's table is kept: a file is written beside it
/// (ReplacingFile) and replaces what was there only then; standard output, and a path that names
/// a device, a pipe or a descriptor of the process (/dev/stdout), get the table once the run is
/// over, held meanwhile in a temporary file (so they never receive half a table, and a device
/// or the file behind a descriptor is never replaced by a file). A path ending in ".gz" or
/// ".zst" gets the table compressed with gzip or zstd.
class CsvTableSink : public TableSink {
public:
    /// Prepares path for writing (see OutputPath for which paths may be written); null with
    /// *error set when that fails.
    static std::unique_ptr<CsvTableSink> toFile(const QString &path, char separator,
                                                QString *error);
    /// Null with *error set when no temporary file can hold the table.
    static std::unique_ptr<CsvTableSink> toStandardOutput(char separator, QString *error);

    bool writeRow(const OneRow &row) override;
    bool finish(const OneRow &row, bool succeeded) override;
    QString errorString() const override { return m_error; }

private:
    /// device: the file that replaces the destination (replacing), or the temporary file that
    /// holds the table for heldFor (null: standard output).
    CsvTableSink(std::unique_ptr<QFile> device, ReplacingFile *replacing, const QString &name,
                 char separator, std::unique_ptr<OutputPath> heldFor, Compression compression);
    static std::unique_ptr<CsvTableSink> held(const QString &name,
                                              std::unique_ptr<OutputPath> destination,
                                              char separator, Compression compression,
                                              QString *error);
    bool writeHeaderOnce(const OneRow &row);
    bool writeFailed(const QString &reason);
    /// A failure to store a row before the run ends (the held table's temporary file).
    bool storeFailed(const QString &reason);
    bool copyHeldTable();
    /// The rest of the held table from offset from, where the kernel cannot copy it.
    bool copyByReading(QFile &out, qint64 from);

    std::unique_ptr<QFile> m_device;
    ReplacingFile *m_replacing; // m_device, when it replaces a file; null for a held table
    QString m_name;
    char m_separator;
    std::unique_ptr<CompressingDevice> m_compressor; // between the writer and m_device, or null
    std::unique_ptr<CsvBlockWriter> m_writer; // destroyed first: its threads end before the file
    std::unique_ptr<OutputPath> m_heldFor;
    bool m_headerWritten = false;
    QString m_error;
};
