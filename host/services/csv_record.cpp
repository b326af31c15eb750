// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/csv_record.h"

#include "host/lib/cell_text.h"
#include "host/services/csv_reader.h"

// Judges the reader's current record against the header and turns it into cells. recordProblem has
// to come first: its empty answer means as many fields as columns, so encodeRecord fills just that
// many cells. separatorAdvice takes the first of comma, semicolon and tab that the header holds
// and that is not the separator in use.
QString separatorAdvice(const QString &header, char separator) {
    for (const char other : {',', ';', '\t'}) {
        if (other == separator || !header.contains(QLatin1Char(other)))
            continue;
        const QString given = other == '\t' ? QStringLiteral("tab")
                                            : QStringLiteral("'%1'").arg(QLatin1Char(other));
        return QStringLiteral("if %1 separates the fields, give it: --sep %2 or --sep auto")
            .arg(other == '\t' ? QStringLiteral("a tab") : given, given);
    }
    return QString();
}

QString recordProblem(const CsvReader &reader, const QStringList &columns, char separator,
                      bool firstRow) {
    const int count = int(columns.size());
    // With one column a blank line passes: it is one empty field, which encodeRecord makes a null
    // cell.
    if (count > 1 && reader.isBlankLine())
        return QStringLiteral("a blank line in a table of %1 columns").arg(count);
    if (reader.fieldCount() == count)
        return QString();
    QString problem = QStringLiteral("the row has %1 fields, the header has %2")
                          .arg(reader.fieldCount())
                          .arg(count);
    // One column over rows of several fields: most often a file read with the wrong separator,
    // which then shows in the header's one name.
    if (firstRow && count == 1) {
        // The header id;name read with ',' is one column; a first row 1;a,b then has 2 fields, and
        // the advice names ';'.
        const QString advice = separatorAdvice(columns[0], separator);
        if (!advice.isEmpty())
            problem += QStringLiteral(" (\"%1\"); ").arg(columns[0]) + advice;
    }
    return problem;
}

void encodeRecord(const CsvReader &reader, const char **cells, RowBuffer &buffer) {
    for (int i = 0; i < reader.fieldCount(); ++i) {
        const std::size_t size = reader.fieldSize(i);
        // The row a,"", gives the text a, an empty text and a null.
        cells[i] = size == 0 && !reader.fieldQuoted(i)
                       ? nullptr
                       : encodeTextCell(reader.fieldData(i), size, buffer);
    }
}
