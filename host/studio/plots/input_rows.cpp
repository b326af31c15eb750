// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/input_rows.h"

#include "host/studio/plots/input_table.h"
#include "host/studio/plots/run_record.h"

namespace {

// A selection cell selects its row unless it is the number 0 (text selects, as in the run).
bool selects(const OneRow &row, int column) {
    // The flag, not the value, decides: a cell reading "abc" leaves isNumber false and so selects,
    // while "0" and "0.0" parse to 0 and do not.
    bool isNumber = false;
    const double value = row.colAsDouble(column, &isNumber);
    return !isNumber || value != 0;
}

} // namespace

bool readInputRows(const QString &path, char separator, const QString &keyColumn,
                   const QStringList &variables, const RowSelection &selection, InputRows *rows,
                   QString *why) {
    *rows = InputRows();
    rows->variables = variables;
    InputTable table;
    QVector<int> columns;
    // The table is opened first because the column names come from its header. The key goes in
    // front, so columns[0] is the key and columns[v] belongs to variables[v - 1].
    if (!table.open(path, separator, why)
        || !table.columns(QStringList{keyColumn} + variables, &columns, why))
        return false;
    const int from = selection.from.isEmpty() ? -1 : table.column(selection.from);
    const int to = selection.to.isEmpty() ? -1 : table.column(selection.to);
    // Both columns must exist for any row to be dropped: with one named and the other absent, the
    // whole table is kept.
    const bool selecting = from >= 0 && to >= 0;
    while (table.next(why)) {
        const OneRow &row = table.row();
        // A row with 0 in one column and 1 in the other stays. Skipped rows get no entry in keys,
        // so an index into rows counts kept rows only, which is what readNeighbours compares
        // This_Idx with.
        if (selecting && !selects(row, from) && !selects(row, to))
            continue;
        rows->keys.append(row.col(columns[0]));
        for (int v = 1; v < columns.size(); ++v) {
            bool isNumber = false;
            const double value = row.colAsDouble(columns[v], &isNumber);
            if (!isNumber) {
                *why = QStringLiteral("%1, data row %2: %3 is not a number: '%4'")
                           .arg(path)
                           .arg(table.rowNumber())
                           .arg(variables[v - 1], row.col(columns[v]));
                // The rows read so far stay in *rows, so a caller must not use them after false.
                return false;
            }
            rows->values.push_back(float(value));
        }
    }
    // The loop ends both at the end of the file and on a read error; next() has just set *why, and
    // empty text means the file was read to its end.
    return why->isEmpty();
}

bool readScatterRows(const RunRecord &run, const RowSelection &selection, InputRows *rows,
                     QString *why) {
    if (run.list.size() < 2) {
        *why = QStringLiteral("the run had %1 variable(s); a scatter needs two")
                   .arg(run.list.size());
        return false;
    }
    return readInputRows(run.inputFiles.value(0), run.separator,
                         run.parameter(QStringLiteral("primaryKey"), QString()), run.list,
                         selection, rows, why);
}
