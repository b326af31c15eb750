// SPDX-License-Identifier: LicenseRef-Koralith
// Fuzzes reading ahead in chunks: wherever chunks end and however many workers parse them, the
// rows, numbers and error of a file are those of reading it record by record.
#include "tests/support/csv_table_contents.h"

#include <QFile>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The reader takes a file: each input goes to one scratch file of the process's own, removed
// when the process ends.
struct ScratchFile {
    const QString path = QStringLiteral("/tmp/fuzz_csv_block_reader_%1.csv").arg(getpid());
    ~ScratchFile() { QFile::remove(path); }
};

const QString &scratchPath() {
    static const ScratchFile file;
    return file.path;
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

    const CsvTableContents expected = readCsvTable(scratchPath(), separator, recordByRecord());

    CsvBlockReader::Settings chunks;
    chunks.fromBytes = 0;
    chunks.threads = (data[0] & 4) ? 2 : 1;
    chunks.chunkBytes = 1 + std::size_t(data[0] >> 3) * 3;
    const CsvTableContents ahead = readCsvTable(scratchPath(), separator, chunks);
    if (!sameContents(ahead, expected)) {
        std::fprintf(stderr, "read ahead: %d rows, error '%s'; record by record: %d rows, '%s'\n",
                     int(ahead.rows.size()), qPrintable(ahead.error), int(expected.rows.size()),
                     qPrintable(expected.error));
        std::abort();
    }
    return 0;
}
