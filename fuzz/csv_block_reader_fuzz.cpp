// SPDX-License-Identifier: LicenseRef-Koralith
// Fuzzes reading ahead in chunks: wherever chunks end and however many workers parse them, the
// rows, numbers and error of a file are those of reading it record by record.
#include "csv_block_reader.h"
#include "csv_table.h"
#include "row.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QVector>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

struct Table {
    QVector<QStringList> rows;      // null entries for null cells
    QVector<std::uint64_t> numbers; // colAsDouble of every cell: its bits, all ones for none
    QString error;
    bool operator==(const Table &other) const {
        if (rows != other.rows || numbers != other.numbers || error != other.error)
            return false;
        for (int r = 0; r < rows.size(); ++r)
            for (int i = 0; i < rows[r].size(); ++i)
                if (rows[r][i].isNull() != other.rows[r][i].isNull())
                    return false;
        return true;
    }
};

Table readAll(const QString &path, char separator, const CsvBlockReader::Settings &settings) {
    Table table;
    QString error;
    auto source = CsvTableSource::open(path, separator, &error, settings);
    if (!source) {
        table.error = error;
        return table;
    }
    OneRow row;
    row.setNumberOfColumns(int(source->columnNames().size()));
    RowBuffer buffer;
    for (;;) {
        buffer.reset();
        if (!source->readRow(row, buffer))
            break;
        QStringList cells;
        for (int i = 0; i < row.getNumberOfColumns(); ++i) {
            cells.append(row.col(i));
            bool ok = false;
            const double number = row.colAsDouble(i, &ok);
            std::uint64_t bits = ~std::uint64_t(0);
            if (ok)
                std::memcpy(&bits, &number, sizeof bits);
            table.numbers.append(bits);
        }
        table.rows.append(cells);
    }
    table.error = source->errorString();
    return table;
}

// The reader takes a file: each input is written to one scratch file of the process's own.
QString scratchPath() {
    static const QString path = [] {
        std::atexit([] { QFile::remove(scratchPath()); });
        return QStringLiteral("/tmp/fuzz_csv_block_reader_%1.csv").arg(getpid());
    }();
    return path;
}

} // namespace

// Byte 0: bits 0-1 the separator (',', ';', tab, ','), bit 2 two workers instead of one, bits
// 3-7 the chunk size (1 + value * 3 bytes). The rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const char separators[] = {',', ';', '\t', ','};
    const char separator = separators[data[0] & 3];
    QFile file(scratchPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data) + 1, qint64(size - 1));
    file.close();

    CsvBlockReader::Settings wholeRecords;
    wholeRecords.fromBytes = std::numeric_limits<long long>::max();
    const Table expected = readAll(scratchPath(), separator, wholeRecords);

    CsvBlockReader::Settings chunks;
    chunks.fromBytes = 0;
    chunks.threads = (data[0] & 4) ? 2 : 1;
    chunks.chunkBytes = 1 + std::size_t(data[0] >> 3) * 3;
    const Table ahead = readAll(scratchPath(), separator, chunks);
    if (!(ahead == expected)) {
        std::fprintf(stderr, "read ahead: %d rows, error '%s'; record by record: %d rows, '%s'\n",
                     int(ahead.rows.size()), qPrintable(ahead.error), int(expected.rows.size()),
                     qPrintable(expected.error));
        std::abort();
    }
    return 0;
}
