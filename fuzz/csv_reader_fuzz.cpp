// SPDX-License-Identifier: LicenseRef-Koralith
// Fuzzes the CSV reader: records must not depend on how reads split the input, and every record
// must read back the same once written.
#include "host/services/csv_reader.h"
#include "host/services/csv_writer.h"
#include "plugin/contract/row.h"
#include "tests/support/short_reads.h"

#include <QBuffer>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Record {
    QStringList fields; // a null entry for an unquoted empty field
    bool operator==(const Record &other) const {
        if (fields != other.fields)
            return false;
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].isNull() != other.fields[i].isNull())
                return false;
        }
        return true;
    }
};

struct Parsed {
    QVector<Record> records;
    QString error;
};

Parsed parse(QIODevice &device, char separator) {
    CsvReader reader(&device, separator, QStringLiteral("in"));
    Parsed parsed;
    while (reader.readRecord()) {
        Record record;
        for (int i = 0; i < reader.fieldCount(); ++i)
            record.fields.append(reader.fieldSize(i) == 0 && !reader.fieldQuoted(i)
                                     ? QString()
                                     : reader.fieldText(i));
        if (record.fields.isEmpty())
            std::abort(); // a record has at least one field
        parsed.records.append(record);
    }
    parsed.error = reader.errorString();
    return parsed;
}

void print(const char *title, const Parsed &parsed) {
    std::fprintf(stderr, "%s: %s\n", title, qPrintable(parsed.error));
    for (const Record &record : parsed.records) {
        QStringList shown;
        for (const QString &field : record.fields)
            shown.append(field.isNull() ? QStringLiteral("<null>")
                                        : QLatin1Char('[') + field + QLatin1Char(']'));
        std::fprintf(stderr, "  %s\n", shown.join(QLatin1Char(' ')).toUtf8().constData());
    }
}

[[noreturn]] void mismatch(const char *what, const Parsed &a, const Parsed &b) {
    std::fprintf(stderr, "%s\n", what);
    print("this", a);
    print("against", b);
    std::abort();
}

} // namespace

// Byte 0: bits 0-1 the separator (',', ';', tab, ','), bits 2-7 the size of the first read; the
// reads after it take 1 + (size * 7) % 64 bytes. The rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const char separators[] = {',', ';', '\t', ','};
    const char separator = separators[data[0] & 3];
    const qint64 first = 1 + (data[0] >> 2);
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    ShortReads chunked(bytes, {first, 1 + (first * 7) % 64});
    const Parsed inParts = parse(chunked, separator);
    ShortReads whole(bytes, {qint64(bytes.size()) + 1});
    const Parsed atOnce = parse(whole, separator);
    if (!(inParts.records == atOnce.records) || inParts.error != atOnce.error)
        mismatch("short reads and one read differ", inParts, atOnce);
    if (!atOnce.error.isEmpty())
        return 0;

    // Written by the host's writer, the records read back as they were.
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    CsvWriter writer(&out, separator);
    RowBuffer buffer;
    OneRow row;
    for (const Record &record : atOnce.records) {
        buffer.reset();
        row.setNumberOfColumns(int(record.fields.size()));
        for (int i = 0; i < record.fields.size(); ++i) {
            if (record.fields[i].isNull())
                row.setNull(i);
            else
                row.setColAsString(i, record.fields[i], buffer);
        }
        if (!writer.writeRow(row))
            std::abort();
    }
    out.close();
    ShortReads again(written, {qint64(written.size()) + 1});
    const Parsed reread = parse(again, separator);
    if (!(reread.records == atOnce.records) || !reread.error.isEmpty())
        mismatch("written records read back otherwise", reread, atOnce);
    return 0;
}
