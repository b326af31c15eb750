// SPDX-License-Identifier: LicenseRef-Koralith
// A CSV record as a row of a table: its checks against the header and its cells.
#pragma once

#include <QString>
#include <QStringList>

class CsvReader;
class RowBuffer;

/// Why the reader's current record is no row under a header of columns, or an empty string: a
/// blank line in a table of several columns, another number of fields. firstRow: the record
/// is the first after the header, where a file read with the wrong separator shows; the text
/// then names the separator to give.
QString recordProblem(const CsvReader &reader, const QStringList &columns, char separator,
                      bool firstRow);

/// The current record's fields as cells at cells[0..fieldCount), text cells encoded into
/// buffer; an unquoted empty field is a null cell.
void encodeRecord(const CsvReader &reader, const char **cells, RowBuffer &buffer);
