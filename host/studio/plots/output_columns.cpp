// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/output_columns.h"

#include "host/lib/number_text.h"
#include "host/studio/plots/input_rows.h"

// Looks up and checks what the plots take from a run's output table. Columns are found by name,
// the output's rows are compared with the input read again, and cells are turned from text into
// numbers, with a null cell refused. Failed lookups and comparisons explain themselves in *why,
// while the cell readers only return false.
int outputColumn(const MemoryTable &output, const QString &name, QString *why) {
    const int index = int(output.columns.indexOf(name));
    if (index < 0)
        *why = QStringLiteral("the output has no column '%1'").arg(name);
    return index;
}

bool outputMatchesRows(const MemoryTable &output, const InputRows &rows, QString *why) {
    // Equal counts come first, since the loop below indexes both lists with the same r.
    if (output.rows.size() != rows.count()) {
        *why = QStringLiteral("the input has %1 rows for the output's %2: it changed after the run")
                   .arg(rows.count())
                   .arg(output.rows.size());
        return false;
    }
    for (int r = 0; r < rows.count(); ++r) {
        // Keys are compared place by place, so the same rows in another order do not match.
        const QString &key = output.rows[r].value(0);
        if (key != rows.keys[r]) {
            *why = QStringLiteral("output row %1 has the key '%2' where the input has '%3': it "
                                  "changed after the run")
                       .arg(r + 1)
                       .arg(key, rows.keys[r]);
            return false;
        }
    }
    return true;
}

bool integerCell(const QString &cell, int *value) {
    // Held in a local so that the bytes passed to the parser outlive the call.
    const QByteArray text = cell.toUtf8();
    return !cell.isNull() && parseInteger(text.constData(), std::size_t(text.size()), value);
}

bool numberCell(const QString &cell, double *value) {
    const QByteArray text = cell.toUtf8();
    return !cell.isNull() && parseFiniteNumber(text.constData(), std::size_t(text.size()), value);
}
