// SPDX-License-Identifier: LicenseRef-Koralith
#include "csv_table.h"

#include "cell_text.h"
#include "row.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <vector>

CsvTableSource::CsvTableSource(const QString &path, char separator)
    : m_file(path), m_reader(&m_file, separator, path) {}

std::unique_ptr<CsvTableSource> CsvTableSource::open(const QString &path, char separator,
                                                     QString *error) {
    std::unique_ptr<CsvTableSource> source(new CsvTableSource(path, separator));
    if (!source->m_file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot open: %2").arg(path, source->m_file.errorString());
        return nullptr;
    }
    CsvReader &reader = source->m_reader;
    if (!reader.readRecord()) {
        *error = reader.errorString().isEmpty()
                     ? QStringLiteral("%1: the file is empty; a header row of column names is "
                                      "needed")
                           .arg(path)
                     : reader.errorString();
        return nullptr;
    }
    for (int i = 0; i < reader.fieldCount(); ++i)
        source->m_columns.append(reader.fieldText(i));
    return source;
}

bool CsvTableSource::readRow(OneRow &row, RowBuffer &buffer) {
    const int columns = int(m_columns.size());
    if (!m_reader.readRecord())
        return false;
    if (columns > 1 && m_reader.isBlankLine()) {
        m_reader.setError(QStringLiteral("a blank line in a table of %1 columns").arg(columns));
        return false;
    }
    if (m_reader.fieldCount() != columns) {
        m_reader.setError(QStringLiteral("the row has %1 fields, the header has %2")
                              .arg(m_reader.fieldCount())
                              .arg(columns));
        return false;
    }
    for (int i = 0; i < columns; ++i) {
        if (m_reader.fieldSize(i) == 0 && !m_reader.fieldQuoted(i))
            row.setNull(i);
        else
            row.setCol(i, encodeTextCell(m_reader.fieldData(i), m_reader.fieldSize(i), buffer));
    }
    return true;
}

CsvTableSink::CsvTableSink(std::unique_ptr<QFileDevice> device, const QString &name, char separator,
                           const QString &destination)
    : m_device(std::move(device)), m_name(name), m_writer(m_device.get(), separator),
      m_destination(destination) {}

bool CsvTableSink::writeFailed(const QString &reason) {
    m_error = QStringLiteral("%1: cannot write: %2").arg(m_name, reason);
    return false;
}

bool CsvTableSink::storeFailed(const QString &reason) {
    if (qobject_cast<QSaveFile *>(m_device.get()))
        return writeFailed(reason);
    m_error = QStringLiteral("%1: cannot hold the table in %2 until the run ends: %3")
                  .arg(m_name, m_device->fileName(), reason);
    return false;
}

std::unique_ptr<CsvTableSink> CsvTableSink::toFile(const QString &path, char separator,
                                                   QString *error) {
    // QSaveFile would put a regular file in the place of a device or a pipe.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir())
        return held(path, path, separator, error);
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file->errorString());
        return nullptr;
    }
    return std::unique_ptr<CsvTableSink>(
        new CsvTableSink(std::move(file), path, separator, QString()));
}

std::unique_ptr<CsvTableSink> CsvTableSink::toStandardOutput(char separator, QString *error) {
    return held(QStringLiteral("standard output"), QLatin1String(""), separator, error);
}

std::unique_ptr<CsvTableSink> CsvTableSink::held(const QString &name, const QString &destination,
                                                 char separator, QString *error) {
    auto spool = std::make_unique<QTemporaryFile>(QDir::tempPath()
                                                  + QLatin1String("/koralith-XXXXXX.csv"));
    if (!spool->open()) {
        *error = QStringLiteral("%1: cannot hold the table in a temporary file: %2")
                     .arg(name, spool->errorString());
        return nullptr;
    }
    return std::unique_ptr<CsvTableSink>(
        new CsvTableSink(std::move(spool), name, separator, destination));
}

bool CsvTableSink::writeHeaderOnce(const OneRow &row) {
    if (m_headerWritten)
        return true;
    m_headerWritten = true;
    if (m_writer.writeHeader(row.columnNames()))
        return true;
    return storeFailed(m_writer.errorString());
}

bool CsvTableSink::writeRow(const OneRow &row) {
    if (!writeHeaderOnce(row))
        return false;
    return m_writer.writeRow(row) || storeFailed(m_writer.errorString());
}

bool CsvTableSink::finish(const OneRow &row, bool succeeded) {
    auto *saveFile = qobject_cast<QSaveFile *>(m_device.get());
    if (!succeeded) {
        if (saveFile)
            saveFile->cancelWriting(); // what the file held before stays as it was
        return true;                   // a held table goes with its temporary file
    }
    if (!m_headerWritten && row.getNumberOfColumns() == 0) {
        // A file without a header row is no table; what was there stays.
        if (saveFile)
            saveFile->cancelWriting();
        m_error = QStringLiteral("%1: the operator gave its output no columns; nothing to write")
                      .arg(m_name);
        return false;
    }
    if (!writeHeaderOnce(row))
        return false;
    if (saveFile)
        return saveFile->commit() || writeFailed(saveFile->errorString());
    return copyHeldTable();
}

bool CsvTableSink::copyHeldTable() {
    if (!m_device->flush() || !m_device->seek(0))
        return storeFailed(m_device->errorString());
    QFile out(m_destination);
    const bool opened = m_destination.isEmpty() ? out.open(stdout, QIODevice::WriteOnly)
                                                : out.open(QIODevice::WriteOnly);
    if (!opened)
        return writeFailed(out.errorString());
    std::vector<char> chunk(std::size_t(1) << 16);
    QString reason;
    while (true) {
        const qint64 got = m_device->read(chunk.data(), qint64(chunk.size()));
        if (got < 0)
            return storeFailed(m_device->errorString());
        if (got == 0)
            break;
        if (!writeAllTo(&out, chunk.data(), got, &reason))
            return writeFailed(reason);
    }
    return out.flush() || writeFailed(out.errorString());
}
