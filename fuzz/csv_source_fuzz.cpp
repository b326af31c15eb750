// SPDX-License-Identifier: LicenseRef-Koralith
// Fuzzes what a table source decides from a file's first bytes: a separator found reads the rows
// a separator given does (nothing read ahead is lost), and a compressed file reads as its
// decompressed text does.
#include "host/services/compressed_stream.h"
#include "host/services/csv_table.h"
#include "tests/support/csv_table_contents.h"

#include <QFile>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The source takes a file: each input goes to scratch files of the process's own, removed when
// the process ends.
struct ScratchFiles {
    const QString input = QStringLiteral("/tmp/fuzz_csv_source_%1.in").arg(getpid());
    const QString text = QStringLiteral("/tmp/fuzz_csv_source_%1.csv").arg(getpid());
    ~ScratchFiles() {
        QFile::remove(input);
        QFile::remove(text);
    }
};

const ScratchFiles &scratch() {
    static const ScratchFiles files;
    return files;
}

void write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

[[noreturn]] void mismatch(const char *what, const CsvTableContents &a, const CsvTableContents &b) {
    std::fprintf(stderr, "%s: %d rows, error '%s'; against %d rows, '%s'\n", what,
                 int(a.rows.size()), qPrintable(a.error), int(b.rows.size()), qPrintable(b.error));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ScratchFiles &files = scratch();
    write(files.input, bytes);

    QString error;
    const auto source = CsvTableSource::open(files.input, kFindSeparator, &error);
    if (!source) {
        if (error.isEmpty())
            std::abort(); // a source that does not open says why
        return 0;
    }
    const char separator = source->separator();
    const CsvTableContents found = readCsvTable(files.input, kFindSeparator, recordByRecord());
    const CsvTableContents given = readCsvTable(files.input, separator, recordByRecord());
    if (!sameContents(found, given))
        mismatch("found and given separators read otherwise", found, given);

    const Compression compression = compressionOf(bytes.constData(), std::size_t(bytes.size()));
    if (compression == Compression::None)
        return 0;
    auto file = std::make_unique<QFile>(files.input);
    if (!file->open(QIODevice::ReadOnly))
        std::abort();
    const auto device = DecompressingDevice::create(compression, std::move(file));
    QByteArray text;
    char chunk[4096];
    qint64 got;
    while ((got = device->read(chunk, sizeof chunk)) > 0)
        text.append(chunk, got);
    if (got < 0)
        return 0; // damaged: the source fails where the decompression does, in its own words
    write(files.text, text);
    CsvTableContents plain = readCsvTable(files.text, separator, recordByRecord());
    plain.error.replace(files.text, files.input);
    if (!sameContents(given, plain))
        mismatch("the compressed file and its text read otherwise", given, plain);
    return 0;
}
