// SPDX-License-Identifier: LicenseRef-Koralith
// What a CSV file reads as through the host's table source: rows, every cell's number, the error.
#pragma once

#include "host/services/csv_block_reader.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <limits>

struct CsvTableContents {
    QVector<QStringList> rows;      // null entries for null cells
    QVector<std::uint64_t> numbers; // colAsDouble of every cell: its bits, all ones for none
    QString error;                  // the source's error, or why it did not open
};

/// Reads up to atMost rows of path with the given reading settings.
CsvTableContents readCsvTable(const QString &path, char separator,
                              const CsvBlockReader::Settings &settings,
                              int atMost = std::numeric_limits<int>::max());

/// Settings that read every file record by record, whatever its size.
CsvBlockReader::Settings recordByRecord();

/// Same rows (null cells included), numbers and error.
bool sameContents(const CsvTableContents &a, const CsvTableContents &b);
