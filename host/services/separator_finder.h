// SPDX-License-Identifier: LicenseRef-Koralith
// Which separator a CSV table uses, told from its first records.
#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

/// The separator a caller asks to be found rather than given (--sep auto).
constexpr char kFindSeparator = '\0';

/// How many records after the header tell the separator.
constexpr int kSeparatorRecords = 20;

struct FoundSeparator {
    char separator = kFindSeparator; ///< kFindSeparator when none fits; then error says why
    int fields = 0;                  ///< the header's fields under it
    int records = 0;                 ///< the records after the header that it was tried on
    QString error;
};

/// Finds the separator among ',', ';' and tab (ties go in that order) that splits the header and
/// the first kSeparatorRecords records (all of them in a shorter table) into the same number of
/// fields, more than one. Reads from device only as far as that takes, into *readAhead, which the
/// caller hands to the reader first (ReplayDevice), so no record is lost; a record of a table
/// larger than the reader takes (CsvReader::kMaxRecordBytes) ends the reading ahead, and the
/// records before it decide. name starts the error texts.
FoundSeparator findSeparator(QIODevice *device, const QString &name, QByteArray *readAhead);

/// "','", "';'" or "tab", as messages name a separator.
QString separatorName(char separator);
