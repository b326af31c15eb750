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

/// For the one column name of a header that holds another separator than the one it was read
/// with, what to give --sep: "if ';' separates the fields, give it: --sep ';' or --sep auto";
/// empty when it holds none. separator kFindSeparator (unknown) leaves none out.
QString separatorAdvice(const QString &header, char separator);

/// The current record's fields as cells at cells[0..fieldCount), text cells encoded into
/// buffer; an unquoted empty field is a null cell.
void encodeRecord(const CsvReader &reader, const char **cells, RowBuffer &buffer);
