// SPDX-License-Identifier: LicenseRef-Koralith
// What a CSV file reads as through the host's table source.
#include "tests/support/csv_table_contents.h"

#include "host/services/csv_table.h"
#include "plugin/contract/row.h"

#include <cstring>

// Turns a CSV file into plain values that tests can compare, so that different reader settings can
// be checked against each other. readCsvTable collects the cells, recordByRecord supplies settings
// for one way of reading, and sameContents compares two results.
CsvTableContents readCsvTable(const QString &path, char separator,
                              const CsvBlockReader::Settings &settings, int atMost) {
    CsvTableContents table;
    QString error;
    auto source = CsvTableSource::open(path, separator, &error, settings);
    if (!source) {
        table.error = error;
        return table;
    }
    OneRow row;
    row.setNumberOfColumns(int(source->columnNames().size()));
    RowBuffer buffer;
    while (table.rows.size() < atMost) {
        buffer.reset();
        if (!source->readRow(row, buffer))
            break;
        QStringList cells;
        for (int i = 0; i < row.getNumberOfColumns(); ++i) {
            cells.append(row.col(i));
            bool ok = false;
            const double number = row.colAsDouble(i, &ok);
            // The bits are kept instead of the double so that equal NaNs compare equal and 0.0
            // differs from -0.0.
            std::uint64_t bits = ~std::uint64_t(0);
            if (ok)
                std::memcpy(&bits, &number, sizeof bits);
            table.numbers.append(bits);
        }
        table.rows.append(cells);
    }
    // Taken after the loop, so an error that ended the reading is kept beside the rows read before
    // it.
    table.error = source->errorString();
    return table;
}

CsvBlockReader::Settings recordByRecord() {
    CsvBlockReader::Settings settings;
    settings.fromBytes = std::numeric_limits<long long>::max();
    return settings;
}

bool sameContents(const CsvTableContents &a, const CsvTableContents &b) {
    if (a.rows != b.rows || a.numbers != b.numbers || a.error != b.error)
        return false;
    // QString's == treats null and empty strings as equal, so null cells need this second pass.
    for (int r = 0; r < a.rows.size(); ++r)
        for (int i = 0; i < a.rows[r].size(); ++i)
            if (a.rows[r][i].isNull() != b.rows[r][i].isNull())
                return false;
    return true;
}
