// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/csv_writer.h"

#include "host/lib/cell_text.h"
#include "host/lib/number_text.h"
#include "plugin/contract/row.h"

#include <QFileDevice>
#include <QIODevice>

#include <cstdint>
#include <cstring>

namespace {

// Called without the field's position, so a text that begins with U+FEFF is quoted wherever it
// stands, not just at the start of the file. A single hit on a special byte settles the answer for
// the whole field.
bool needsQuotes(const char *utf8, std::size_t size, char separator) {
    // A leading U+FEFF unquoted at the start of the file would read back as its byte order mark.
    if (size == 0 || (size >= 3 && std::memcmp(utf8, "\xef\xbb\xbf", 3) == 0))
        return true;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = utf8[i];
        if (c == separator || c == '"' || c == '\n' || c == '\r')
            return true;
    }
    return false;
}

} // namespace

void appendCsvField(ByteBuffer &out, const char *utf8, std::size_t size, char separator) {
    if (!needsQuotes(utf8, size, separator)) {
        out.append(utf8, size);
        return;
    }
    // Room for the worst case, every byte a quote that doubles, plus the two enclosing quotes. The
    // 3 bytes a"b reserve 8 and fill 6 ("a""b"); keepUpTo then ends the buffer at the last byte
    // written.
    char *to = out.room(2 * size + 2);
    *to++ = '"';
    for (std::size_t i = 0; i < size; ++i) {
        if (utf8[i] == '"')
            *to++ = '"';
        *to++ = utf8[i];
    }
    *to++ = '"';
    out.keepUpTo(to);
}

void appendCsvHeader(ByteBuffer &out, const QStringList &names, char separator) {
    for (int i = 0; i < names.size(); ++i) {
        if (i)
            out.append(separator);
        // Named so that the bytes outlive the constData() pointer passed on the next line.
        const QByteArray utf8 = names[i].toUtf8();
        appendCsvField(out, utf8.constData(), std::size_t(utf8.size()), separator);
    }
    out.append('\n');
}

void appendCsvRow(ByteBuffer &out, const OneRow &row, char separator) {
    const int columns = row.getNumberOfColumns();
    for (int i = 0; i < columns; ++i) {
        // The separator goes in before the null check, so a null cell still holds its place: 1,
        // null, 2 with ';' becomes 1;;2. A null in a one-column row leaves a bare line feed.
        if (i)
            out.append(separator);
        const char *cell = row.getCol(i);
        if (!cell)
            continue;
        switch (row.getMetaType(i).type) {
        case kMetaDouble: {
            double value;
            std::memcpy(&value, cell, sizeof value); // cells need not be aligned
            out.keepUpTo(writeNumberText(value, out.room(kNumberTextBytes)));
            break;
        }
        case kMetaKey: {
            std::int32_t key;
            std::memcpy(&key, cell, sizeof key);
            out.keepUpTo(writeIntegerText(key, out.room(kNumberTextBytes)));
            break;
        }
        default: {
            const char *utf8 = nullptr;
            std::size_t size = 0;
            // When textCellBytes returns false nothing is appended, and the field looks like a
            // null cell.
            if (textCellBytes(cell, &utf8, &size))
                appendCsvField(out, utf8, size, separator);
            break;
        }
        }
    }
    out.append('\n');
}

CsvWriter::CsvWriter(QIODevice *device, char separator)
    : m_device(device), m_separator(separator) {}

bool CsvWriter::writeHeader(const QStringList &names) {
    // One buffer serves every line, so it must be emptied before each is formatted.
    m_line.clear();
    appendCsvHeader(m_line, names, m_separator);
    return flushLine();
}

bool CsvWriter::writeRow(const OneRow &row) {
    m_line.clear();
    appendCsvRow(m_line, row, m_separator);
    return flushLine();
}

bool CsvWriter::flushLine() {
    return writeAllTo(m_device, m_line.data(), qint64(m_line.size()), &m_error);
}

bool writeAllTo(QIODevice *device, const char *bytes, qint64 size, QString *error) {
    qint64 done = 0;
    // A device may take part of the bytes, so each round offers what is left. A size of 0 succeeds
    // without touching the device.
    while (done < size) {
        const qint64 written = device->write(bytes + done, size - done);
        // Zero counts as a stop just as -1 does; otherwise a device that takes nothing would keep
        // the loop running forever.
        if (written <= 0)
            break;
        done += written;
    }
    if (done == size)
        return true;
    // A file that takes only part of a write says why when it is pushed again: a short write
    // carries no reason, the next one fails with the system's.
    auto *file = qobject_cast<QFileDevice *>(device);
    // Only a QFileDevice can be pushed this way; for other devices the cast gives null and their
    // errorString() is used as it stands.
    if (file)
        file->flush();
    *error = file && file->error() == QFileDevice::NoError
                 ? QStringLiteral("it took only %1 of %2 bytes").arg(done).arg(size)
                 : device->errorString();
    return false;
}
