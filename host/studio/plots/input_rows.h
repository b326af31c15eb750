// SPDX-License-Identifier: LicenseRef-Koralith
// The rows of a run's input table, read again for its plot.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

/// The rows of an input table on a run's variables, as the operators hold them (32-bit floats),
/// with their keys.
struct InputRows {
    QStringList variables;
    QStringList keys;
    std::vector<float> values; // row after row, one value per variable

    int count() const { return int(keys.size()); }
    const float *row(int r) const {
        return values.data() + std::size_t(r) * std::size_t(variables.size());
    }
};

/// The two selection columns of a neighbour search: a row both of which hold 0 is left out of it,
/// when the table has both (a missing one selects every row). Empty names select every row.
struct RunRecord;

struct RowSelection {
    QString from;
    QString to;
};

/// Reads the key and the variables of every row of the CSV file at path that selection keeps,
/// the way a run reads them; false with *why (one line) when the file cannot be read, lacks a
/// column or holds a value that is not a number.
bool readInputRows(const QString &path, char separator, const QString &keyColumn,
                   const QStringList &variables, const RowSelection &selection, InputRows *rows,
                   QString *why);

/// The rows of the run's pin 0 on its variables, keyed by its primaryKey, for a scatter: false
/// with *why when the run had fewer than two variables, or as readInputRows.
bool readScatterRows(const RunRecord &run, const RowSelection &selection, InputRows *rows,
                     QString *why);
