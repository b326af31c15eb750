// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/csv_record.h"

#include "host/lib/cell_text.h"
#include "host/services/csv_reader.h"

namespace {

// What to give --sep when a one-column header holds another separator, or an empty string.
QString separatorHint(const QString &header, char separator) {
    for (const char other : {',', ';', '\t'}) {
        if (other == separator || !header.contains(QLatin1Char(other)))
            continue;
        if (other == '\t')
            return QStringLiteral(" (\"%1\"); if a tab separates the fields, give it: --sep tab")
                .arg(header);
        const QString quoted = QStringLiteral("'%1'").arg(QLatin1Char(other));
        return QStringLiteral(" (\"%1\"); if %2 separates the fields, give it: --sep %2")
            .arg(header, quoted);
    }
    return QString();
}

} // namespace

QString recordProblem(const CsvReader &reader, const QStringList &columns, char separator,
                      bool firstRow) {
    const int count = int(columns.size());
    if (count > 1 && reader.isBlankLine())
        return QStringLiteral("a blank line in a table of %1 columns").arg(count);
    if (reader.fieldCount() == count)
        return QString();
    QString problem = QStringLiteral("the row has %1 fields, the header has %2")
                          .arg(reader.fieldCount())
                          .arg(count);
    // One column over rows of several fields: most often a file read with the wrong separator,
    // which then shows in the header's one name.
    if (firstRow && count == 1)
        problem += separatorHint(columns[0], separator);
    return problem;
}

void encodeRecord(const CsvReader &reader, const char **cells, RowBuffer &buffer) {
    for (int i = 0; i < reader.fieldCount(); ++i) {
        const std::size_t size = reader.fieldSize(i);
        cells[i] = size == 0 && !reader.fieldQuoted(i)
                       ? nullptr
                       : encodeTextCell(reader.fieldData(i), size, buffer);
    }
}
