// SPDX-License-Identifier: LicenseRef-Koralith
#include "csv_writer.h"

#include "row.h"

#include <QFileDevice>
#include <QIODevice>

CsvWriter::CsvWriter(QIODevice *device, char separator)
    : m_device(device), m_separator(separator) {}

bool CsvWriter::writeHeader(const QStringList &names) {
    m_line.clear();
    for (int i = 0; i < names.size(); ++i) {
        if (i)
            m_line.append(m_separator);
        appendField(names[i].isNull() ? QString(QLatin1String("")) : names[i]);
    }
    return flushLine();
}

bool CsvWriter::writeRow(const OneRow &row) {
    m_line.clear();
    for (int i = 0; i < row.getNumberOfColumns(); ++i) {
        if (i)
            m_line.append(m_separator);
        appendField(row.col(i));
    }
    return flushLine();
}

void CsvWriter::appendField(const QString &text) {
    if (text.isNull())
        return;
    const QByteArray utf8 = text.toUtf8();
    // A leading U+FEFF unquoted at the start of the file would read back as its byte order mark.
    bool quote = utf8.isEmpty() || utf8.startsWith("\xef\xbb\xbf");
    for (char c : utf8) {
        if (c == m_separator || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        m_line.append(utf8);
        return;
    }
    m_line.append('"');
    for (char c : utf8) {
        if (c == '"')
            m_line.append('"');
        m_line.append(c);
    }
    m_line.append('"');
}

bool CsvWriter::flushLine() {
    m_line.append('\n');
    return writeAllTo(m_device, m_line.constData(), m_line.size(), &m_error);
}

bool writeAllTo(QIODevice *device, const char *bytes, qint64 size, QString *error) {
    qint64 done = 0;
    while (done < size) {
        const qint64 written = device->write(bytes + done, size - done);
        if (written <= 0)
            break;
        done += written;
    }
    if (done == size)
        return true;
    // A file that takes only part of a write says why when it is pushed again: a short write
    // carries no reason, the next one fails with the system's.
    auto *file = qobject_cast<QFileDevice *>(device);
    if (file)
        file->flush();
    *error = file && file->error() == QFileDevice::NoError
                 ? QStringLiteral("it took only %1 of %2 bytes").arg(done).arg(size)
                 : device->errorString();
    return false;
}
