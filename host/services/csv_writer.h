// SPDX-License-Identifier: LicenseRef-Koralith
// Rows as RFC 4180 CSV in UTF-8, formatted into bytes.
#pragma once

#include "host/services/byte_buffer.h"

#include <QString>
#include <QStringList>

#include <cstddef>

class OneRow;
class QIODevice;

// Fields holding the separator, a quote or a line break are quoted, quotes doubled; a null cell
// is an empty field and an empty text is "" so the two read back apart. Records end with LF.
// Numbers are written as writeNumberText writes them, keys as integers.

/// One field of size UTF-8 bytes.
void appendCsvField(ByteBuffer &out, const char *utf8, std::size_t size, char separator);
/// The header line of names.
void appendCsvHeader(ByteBuffer &out, const QStringList &names, char separator);
/// The line of row's cells, read by their columns' meta types.
void appendCsvRow(ByteBuffer &out, const OneRow &row, char separator);

/// Writes line by line to a device, for small tables (a large one goes through CsvBlockWriter).
class CsvWriter {
public:
    CsvWriter(QIODevice *device, char separator);

    bool writeHeader(const QStringList &names);
    bool writeRow(const OneRow &row);
    /// Why the last write failed.
    QString errorString() const { return m_error; }

private:
    bool flushLine();

    QIODevice *m_device;
    char m_separator;
    ByteBuffer m_line;
    QString m_error;
};

/// Writes all of bytes to device, which may take them in parts; false with *error (the
/// device's reason, such as "No space left on device") when it stops taking them.
bool writeAllTo(QIODevice *device, const char *bytes, qint64 size, QString *error);
