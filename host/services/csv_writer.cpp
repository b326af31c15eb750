// SPDX-License-Identifier: LicenseRef-Koralith
#include "csv_writer.h"

#include "row.h"

#include <QIODevice>

CsvWriter::CsvWriter(QIODevice *device, char separator) : m_device(device), m_separator(separator)
{
}

bool CsvWriter::writeHeader(const QStringList &names)
{
    m_line.clear();
    for (int i = 0; i < names.size(); ++i) {
        if (i)
            m_line.append(m_separator);
        appendField(names[i].isNull() ? QString(QLatin1String("")) : names[i]);
    }
    return flushLine();
}

bool CsvWriter::writeRow(const OneRow &row)
{
    m_line.clear();
    for (int i = 0; i < row.getNumberOfColumns(); ++i) {
        if (i)
            m_line.append(m_separator);
        appendField(row.col(i));
    }
    return flushLine();
}

QString CsvWriter::errorString() const
{
    return m_device->errorString();
}

void CsvWriter::appendField(const QString &text)
{
    if (text.isNull())
        return;
    const QByteArray utf8 = text.toUtf8();
    bool quote = utf8.isEmpty();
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

bool CsvWriter::flushLine()
{
    m_line.append('\n');
    return m_device->write(m_line) == m_line.size();
}
