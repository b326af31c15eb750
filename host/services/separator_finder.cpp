// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/separator_finder.h"

#include "host/services/csv_reader.h"
#include "host/services/replay_device.h"

#include <QBuffer>

#include <algorithm>

namespace {

constexpr qsizetype kFirstRead = qsizetype(1) << 16;
constexpr qsizetype kMostRead = qsizetype(CsvReader::kMaxRecordBytes);
constexpr char kCandidates[] = {',', ';', '\t'};

enum class Verdict { Splits, DoesNotSplit, NeedsMore };

// What the bytes read so far say of separator. Only whole records count: one that runs to the
// end of what was read may go on, unless the input ended there (atEnd); cut: no more will be
// read, so the whole records before it decide.
Verdict judge(const QByteArray &bytes, bool atEnd, bool cut, char separator, int *fields,
              int *records) {
    QByteArray data = QByteArray::fromRawData(bytes.constData(), bytes.size());
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    CsvReader reader(&buffer, separator, QString());
    int header = 0;
    int read = 0; // the header and the records after it
    const auto decided = [&]() {
        *fields = header;
        *records = std::max(0, read - 1);
        return header > 1 ? Verdict::Splits : Verdict::DoesNotSplit;
    };
    while (read <= kSeparatorRecords) {
        const bool gotRecord = reader.readRecord();
        const bool runsToTheEnd = !atEnd && reader.position() >= bytes.size();
        if (runsToTheEnd)
            return cut ? decided() : Verdict::NeedsMore;
        if (!gotRecord)
            return reader.errorString().isEmpty() && read > 0 ? decided() : Verdict::DoesNotSplit;
        if (read == 0)
            header = reader.fieldCount();
        if (header < 2 || reader.fieldCount() != header)
            return Verdict::DoesNotSplit;
        ++read;
    }
    return decided();
}

} // namespace

QString separatorName(char separator) {
    return separator == '\t' ? QStringLiteral("tab")
                             : QStringLiteral("'%1'").arg(QLatin1Char(separator));
}

FoundSeparator findSeparator(QIODevice *device, const QString &name, QByteArray *readAhead) {
    FoundSeparator found;
    bool atEnd = false;
    QString error;
    qsizetype wanted = kFirstRead;
    for (const char candidate : kCandidates) {
        while (true) {
            if (readAhead->size() < wanted && !atEnd
                && !readUpTo(device, wanted, readAhead, &atEnd, &error)) {
                found.error = QStringLiteral("%1: cannot read: %2").arg(name, error);
                return found;
            }
            const bool cut = !atEnd && readAhead->size() >= kMostRead;
            const Verdict verdict
                = judge(*readAhead, atEnd, cut, candidate, &found.fields, &found.records);
            if (verdict == Verdict::Splits) {
                found.separator = candidate;
                return found;
            }
            if (verdict == Verdict::DoesNotSplit)
                break;
            // Twice as much each time, so the bytes are judged again only a few times.
            wanted = std::min(kMostRead, 2 * std::max(wanted, readAhead->size()));
        }
    }
    found.error = QStringLiteral("%1: none of ',', ';' and tab splits the header and the first "
                                 "%2 records into the same number of fields, more than one; "
                                 "name the separator")
                      .arg(name)
                      .arg(kSeparatorRecords);
    return found;
}
