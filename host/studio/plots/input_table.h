// SPDX-License-Identifier: LicenseRef-Koralith
// An input CSV file read again, row by row, the way a run reads it.
#pragma once

#include "plugin/contract/row.h"

#include <QString>

#include <memory>

class CsvTableSource;

class InputTable {
public:
    InputTable();
    ~InputTable();
    InputTable(const InputTable &) = delete;
    InputTable &operator=(const InputTable &) = delete;

    /// Opens the file and reads its header; false with *why when that fails.
    bool open(const QString &path, char separator, QString *why);
    /// The index of the column of that name, or -1.
    int column(const QString &name) const { return m_row.getIndexOfColumn(name); }
    /// The index of each of names; false with *why naming the first one the file lacks.
    bool columns(const QStringList &names, QVector<int> *indices, QString *why) const;

    /// Reads the next row into row(); false at the end of the file, and on an error, which
    /// *why then holds.
    bool next(QString *why);
    const OneRow &row() const { return m_row; }
    /// The data row read last, from 1 after the header.
    qint64 rowNumber() const { return m_rowNumber; }
    QString path() const { return m_path; }

private:
    std::unique_ptr<CsvTableSource> m_source;
    OneRow m_row;
    RowBuffer m_buffer;
    QString m_path;
    qint64 m_rowNumber = 0;
};
