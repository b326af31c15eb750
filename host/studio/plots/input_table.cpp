// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/input_table.h"

#include "host/services/csv_table.h"

// Reads a CSV file one row at a time into a single OneRow that every call shares. open() has to
// succeed first: it creates the source that next() reads from and gives the row the column names
// that column() and columns() search. Each next() overwrites what row() refers to, so a caller
// takes the cells it needs before asking for another row.
InputTable::InputTable() = default;
// Defined here, where CsvTableSource is a complete type, since the header only declares it and
// unique_ptr must delete it.
InputTable::~InputTable() = default;

bool InputTable::open(const QString &path, char separator, QString *why) {
    m_path = path;
    m_rowNumber = 0;
    m_source = CsvTableSource::open(path, separator, why);
    if (!m_source)
        return false;
    const QStringList names = m_source->columnNames();
    m_row.setNumberOfColumns(int(names.size()));
    for (int i = 0; i < names.size(); ++i)
        m_row.setColName(i, names[i]);
    return true;
}

bool InputTable::columns(const QStringList &names, QVector<int> *indices, QString *why) const {
    indices->clear();
    for (const QString &name : names) {
        const int index = column(name);
        if (index < 0) {
            *why = QStringLiteral("%1 has no column '%2'").arg(m_path, name);
            return false;
        }
        indices->append(index);
    }
    return true;
}

bool InputTable::next(QString *why) {
    m_buffer.reset();
    if (m_source->readRow(m_row, m_buffer)) {
        ++m_rowNumber;
        return true;
    }
    *why = m_source->errorString();
    return false;
}
