// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/csv_table.h"

#include "host/services/csv_record.h"
#include "host/services/csv_writer.h"
#include "host/services/replay_device.h"
#include "host/services/stream_device.h"
#include "plugin/contract/row.h"

#include <QDir>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Connects CSV files, pipes and the standard streams to the rows of a table, with one class for
// each direction. A source undoes compression, settles the separator and reads the header while it
// is being opened; its rows then come from m_reader or, once m_blocks is set, from the block
// reader. A sink passes rows through a writer and an optional compressor into a file that is not
// yet the destination. Only a successful finish delivers the table, by committing the replacement
// file or by copying the held one.
QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

CsvTableSource::CsvTableSource(std::unique_ptr<QIODevice> device, const QString &name,
                               char separator)
    : m_device(std::move(device)), m_reader(m_device.get(), separator, name), m_name(name),
      m_separator(separator) {}

// Chooses the way of reading by the kind of file: a folder is refused, a pipe or device is read as
// a stream, and only a regular file also leaves its descriptor in the source. readPart and
// startReadingAhead need that descriptor to read by offset.
std::unique_ptr<CsvTableSource> CsvTableSource::open(const QString &path, char separator,
                                                     QString *error,
                                                     const CsvBlockReader::Settings &reading) {
    // Not blocking: a pipe's open would otherwise wait for its writer where no Ctrl-C ends the
    // wait; the reads wait in poll() instead.
    const int descriptor
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
        *error = QStringLiteral("%1: cannot open: %2").arg(path, systemReason());
        // Closed only after the error text is built, since close may overwrite errno.
        if (descriptor >= 0)
            ::close(descriptor);
        return nullptr;
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        *error = QStringLiteral("%1: cannot open: it is a folder").arg(path);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode))
        return fromDevice(std::make_unique<StreamDevice>(descriptor, true), path, separator,
                          "the file is empty", error);
    auto file = std::make_unique<QFile>();
    // Unbuffered: the reader asks for large chunks, which need no second copy.
    if (!file->open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        *error = QStringLiteral("%1: cannot open: %2").arg(path, file->errorString());
        return nullptr;
    }
    // The QFile owns the descriptor from here on, so a failure below needs no close. The numbers
    // stored in source are borrowed and must not be closed separately.
    std::unique_ptr<CsvTableSource> source
        = fromDevice(std::move(file), path, separator, "the file is empty", error);
    if (!source)
        return nullptr;
    // The read-ahead takes the file's own bytes at their offsets: a compressed file has none.
    if (source->m_compression == Compression::None
        && status.st_size - source->m_reader.position() >= reading.fromBytes) {
        // position() is where the header ended, so the size compared above is that of the rows
        // alone. The settings are only stored here; reading ahead starts with the first readRow,
        // which leaves readPart the chance to drop them.
        source->m_readAheadDescriptor = descriptor;
        source->m_readAhead = reading;
    }
    source->m_descriptor = descriptor;
    return source;
}

// Has to come before the first readRow, while m_reader still stands at the end of the header.
// Comparing begin with that position tells whether this part holds the table's first row, the case
// for which startReadingAhead passes true.
bool CsvTableSource::readPart(long long begin, long long end, long long firstLine,
                              const CsvBlockReader::Settings &reading) {
    m_readAhead.reset(); // the part, not the whole file
    auto blocks = std::make_unique<CsvBlockReader>(m_descriptor, begin, end, firstLine,
                                                   begin == m_reader.position(), m_separator,
                                                   m_name, m_columns, reading);
    if (!blocks->started())
        return false;
    // From here on readRow and errorString turn to the blocks and leave m_reader alone.
    m_blocks = std::move(blocks);
    return true;
}

std::unique_ptr<CsvTableSource> CsvTableSource::fromStandardInput(char separator, QString *error) {
    return fromDevice(std::make_unique<StreamDevice>(STDIN_FILENO, false),
                      QStringLiteral("standard input"), separator, "it is empty", error);
}

// Builds a stack of devices, each handed the one below it: the input, a replay of the bytes looked
// at, a decompressor if needed, and a replay of the records used to find the separator. A pipe
// cannot be read twice, so whatever a look ahead consumes has to be replayed.
std::unique_ptr<CsvTableSource> CsvTableSource::fromDevice(std::unique_ptr<QIODevice> input,
                                                           const QString &name, char separator,
                                                           const char *empty, QString *error) {
    // The first bytes tell a compressed table; they are read one by one, as far as a magic
    // number may go, so a pipe's short header is not held up.
    QByteArray start;
    bool atEnd = false;
    QString reason;
    do {
        // Each pass asks for one byte more than the last. The loop ends at the first byte that
        // rules out a magic number, at the end of the input or at 4 bytes, so a first byte that
        // already rules one out costs a single read.
        if (!readUpTo(input.get(), start.size() + 1, &start, &atEnd, &reason)) {
            *error = QStringLiteral("%1: cannot read: %2").arg(name, reason);
            return nullptr;
        }
    } while (!atEnd && mayStartMagic(start.constData(), std::size_t(start.size()))
             && start.size() < 4);
    // Has to be worked out before start is moved into the replay device.
    const Compression compression = compressionOf(start.constData(), std::size_t(start.size()));
    std::unique_ptr<QIODevice> device
        = std::make_unique<ReplayDevice>(std::move(start), std::move(input));
    if (compression != Compression::None)
        device = DecompressingDevice::create(compression, std::move(device));

    FoundSeparator found;
    if (separator == kFindSeparator) {
        QByteArray records;
        // Works on the decompressed bytes. What it consumed comes back in records and is replayed
        // below, so the reader still meets the header first.
        found = findSeparator(device.get(), name, &records);
        if (found.separator == kFindSeparator) {
            *error = found.error;
            return nullptr;
        }
        separator = found.separator;
        device = std::make_unique<ReplayDevice>(std::move(records), std::move(device));
    }
    std::unique_ptr<CsvTableSource> source(new CsvTableSource(std::move(device), name, separator));
    source->m_compression = compression;
    source->m_found = found;
    return readHeader(std::move(source), empty, error);
}

std::unique_ptr<CsvTableSource> CsvTableSource::readHeader(std::unique_ptr<CsvTableSource> source,
                                                           const char *empty, QString *error) {
    CsvReader &reader = source->m_reader;
    // False without an error text means that the input ended before any record, so the caller's
    // wording for an empty input is used.
    if (!reader.readRecord()) {
        *error = reader.errorString().isEmpty()
                     ? QStringLiteral("%1: %2; a header row of column names is needed")
                           .arg(source->m_name, QLatin1String(empty))
                     : reader.errorString();
        return nullptr;
    }
    for (int i = 0; i < reader.fieldCount(); ++i)
        source->m_columns.append(reader.fieldText(i));
    return source;
}

// Tried once, whatever comes of it. If the blocks do not start, m_blocks stays null and readRow
// goes on with m_reader, which still stands at the first row.
void CsvTableSource::startReadingAhead() {
    // From where the header ended: no row has been read yet.
    auto blocks = std::make_unique<CsvBlockReader>(m_readAheadDescriptor, m_reader.position(), -1,
                                                   m_reader.nextLine(), true, m_separator, m_name,
                                                   m_columns, *m_readAhead);
    m_readAhead.reset();
    if (blocks->started())
        m_blocks = std::move(blocks);
}

// The first call settles which reader serves the table. On the m_reader path an error is final:
// setError stores the problem in the reader, and readRecord then refuses to go on.
bool CsvTableSource::readRow(OneRow &row, RowBuffer &buffer) {
    if (m_readAhead)
        startReadingAhead();
    if (m_blocks)
        return m_blocks->readRow(row);
    if (!m_reader.readRecord())
        return false;
    // Has to pass before encodeRecord, which writes one cell for each field and does not check how
    // many the row has room for.
    const QString problem = recordProblem(m_reader, m_columns, m_separator, m_firstRow);
    if (!problem.isEmpty()) {
        m_reader.setError(problem);
        return false;
    }
    m_firstRow = false;
    encodeRecord(m_reader, row.getAllColForWrite(), buffer); // row has the header's columns
    return true;
}

QString CsvTableSource::separatorNote() const {
    if (m_found.separator == kFindSeparator)
        return QString();
    return QStringLiteral("%1: the separator is %2: it splits the header and the first %3 "
                          "records into %4 fields each")
        .arg(m_name, separatorName(m_found.separator))
        .arg(m_found.records)
        .arg(m_found.fields);
}

// Makes the same choice as readRow, so the text comes from the reader that gave the rows.
QString CsvTableSource::errorString() const {
    return m_blocks ? m_blocks->errorString() : m_reader.errorString();
}

// Members are initialized in the order the class declares them, so m_device has to be declared
// before m_compressor, and both before m_writer, which takes a raw pointer to one of them.
// replacing is the same object as device, or null when the table is held in a temporary file.
CsvTableSink::CsvTableSink(std::unique_ptr<QFile> device, ReplacingFile *replacing,
                           const QString &name, char separator, std::unique_ptr<OutputPath> heldFor,
                           Compression compression)
    : m_device(std::move(device)), m_replacing(replacing), m_name(name), m_separator(separator),
      m_compressor(compression == Compression::None
                       ? nullptr
                       : CompressingDevice::create(compression, m_device.get())),
      m_writer(std::make_unique<CsvBlockWriter>(
          m_compressor ? static_cast<QIODevice *>(m_compressor.get()) : m_device.get(), separator)),
      m_heldFor(std::move(heldFor)) {}

// Returns false so that callers can write "done || writeFailed(reason)".
bool CsvTableSink::writeFailed(const QString &reason) {
    m_error = QStringLiteral("%1: cannot write: %2").arg(m_name, reason);
    return false;
}

// A replacing file stands for the destination itself, so its failure is reported as a failed
// write. Otherwise the text names the temporary file, since the trouble, such as a full disk, is
// there and not at the destination.
bool CsvTableSink::storeFailed(const QString &reason) {
    if (m_replacing)
        return writeFailed(reason);
    m_error = QStringLiteral("%1: cannot hold the table in %2 until the run ends: %3")
                  .arg(m_name, m_device->fileName(), reason);
    return false;
}

std::unique_ptr<CsvTableSink> CsvTableSink::toFile(const QString &path, char separator,
                                                   QString *error) {
    QString reason;
    std::unique_ptr<OutputPath> target = OutputPath::resolve(path, &reason);
    if (!target) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, reason);
        return nullptr;
    }
    // A rename would put a regular file in the place of a device, a pipe or the file a
    // descriptor of the process writes to.
    const Compression compression = compressionOfName(path);
    // These kinds are written in place at the end of the run, from a held copy; other targets get
    // a new file that commit puts in their place.
    if (target->kind() == OutputPath::Kind::Descriptor
        || target->kind() == OutputPath::Kind::Device)
        return held(path, std::move(target), separator, compression, error);
    auto file = std::make_unique<ReplacingFile>(std::move(target));
    if (!file->create()) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file->errorString());
        return nullptr;
    }
    // Taken before the move: the sink owns the file through m_device and keeps this second pointer
    // to commit it.
    ReplacingFile *replacing = file.get();
    return std::unique_ptr<CsvTableSink>(
        new CsvTableSink(std::move(file), replacing, path, separator, nullptr, compression));
}

// The null destination makes copyHeldTable write to standard output. There is no file name to
// choose a compression by, so the table goes out plain.
std::unique_ptr<CsvTableSink> CsvTableSink::toStandardOutput(char separator, QString *error) {
    return held(QStringLiteral("standard output"), nullptr, separator, Compression::None, error);
}

// Does not open the destination; copyHeldTable does so after the run has succeeded. QTemporaryFile
// removes its file when it is destroyed, so the held table goes with the sink.
std::unique_ptr<CsvTableSink> CsvTableSink::held(const QString &name,
                                                 std::unique_ptr<OutputPath> destination,
                                                 char separator, Compression compression,
                                                 QString *error) {
    auto spool = std::make_unique<QTemporaryFile>(QDir::tempPath()
                                                  + QLatin1String("/koralith-XXXXXX.csv"));
    if (!spool->open()) {
        *error = QStringLiteral("%1: cannot hold the table in a temporary file: %2")
                     .arg(name, spool->errorString());
        return nullptr;
    }
    return std::unique_ptr<CsvTableSink>(new CsvTableSink(
        std::move(spool), nullptr, name, separator, std::move(destination), compression));
}

// Called from writeRow and again from finish, so a table without rows still gets its header, and
// the header comes before the first row.
bool CsvTableSink::writeHeaderOnce(const OneRow &row) {
    if (m_headerWritten)
        return true;
    m_headerWritten = true;
    ByteBuffer header;
    appendCsvHeader(header, row.columnNames(), m_separator);
    if (m_writer->writeDirectly(header.data(), header.size()))
        return true;
    return storeFailed(m_writer->errorString());
}

bool CsvTableSink::writeRow(const OneRow &row) {
    if (!writeHeaderOnce(row))
        return false;
    return m_writer->addRow(row) || storeFailed(m_writer->errorString());
}

// Ends the table once, with success or without. After a failed run the writer is gone, so no row
// may follow. After a successful one, the result is true only when the table has reached its
// destination.
bool CsvTableSink::finish(const OneRow &row, bool succeeded) {
    if (!succeeded) {
        // What the file held before stays as it was; the temporary file goes with the sink,
        // after the writer's threads.
        m_writer.reset();
        return true;
    }
    if (!m_headerWritten && row.getNumberOfColumns() == 0) {
        // A file without a header row is no table; what was there stays.
        m_error = QStringLiteral("%1: the operator gave its output no columns; nothing to write")
                      .arg(m_name);
        return false;
    }
    if (!writeHeaderOnce(row))
        return false;
    // The order matters: the writer hands over its remaining bytes first, then the compressor ends
    // its stream, and only then may the file be committed or copied. An earlier commit would put a
    // cut-off table in place.
    if (!m_writer->finish())
        return storeFailed(m_writer->errorString());
    if (m_compressor && !m_compressor->finish())
        return storeFailed(m_compressor->errorString());
    if (m_replacing)
        return m_replacing->commit() || writeFailed(m_replacing->errorString());
    return copyHeldTable();
}

bool CsvTableSink::copyHeldTable() {
    // sendfile reads through the descriptor and does not see QFile's buffer, so buffered bytes
    // have to reach the file first.
    if (!m_device->flush() || !m_device->seek(0))
        return storeFailed(m_device->errorString());
    QString reason;
    // Standard output is duplicated because out closes its descriptor when it goes; the process
    // keeps its own.
    const int descriptor = m_heldFor ? m_heldFor->openForWriting(&reason)
                                     : ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return writeFailed(m_heldFor ? reason : systemReason());
    QFile out;
    if (!out.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return writeFailed(out.errorString());
    // The kernel copies from file to file or pipe without the bytes passing through here.
    const int from = m_device->handle();
    const int to = out.handle();
    const off_t size = off_t(m_device->size());
    off_t offset = 0;
    // One call may send less than asked. The kernel moves offset on by what it sent, so the next
    // pass continues there, and after a break offset tells how much is already out.
    while (offset < size) {
        const ssize_t sent = ::sendfile(to, from, &offset, std::size_t(size - offset));
        if (sent > 0)
            continue;
        // A signal interrupted the call before anything was sent; the same range is tried again.
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent == 0 || errno == EINVAL || errno == ENOSYS)
            break; // a destination sendfile cannot write to: copied below
        return writeFailed(systemReason());
    }
    // Only the rest is copied this way, so bytes that sendfile has delivered are not written
    // twice.
    if (offset < size && !copyByReading(out, offset))
        return false;
    return out.flush() || writeFailed(out.errorString());
}

bool CsvTableSink::copyByReading(QFile &out, qint64 from) {
    // sendfile used its own offset and left the file position alone, so it is set here. With 10
    // MiB held and 4 MiB sent, reading resumes at 4 MiB.
    if (!m_device->seek(from))
        return storeFailed(m_device->errorString());
    std::vector<char> chunk(std::size_t(1) << 20);
    QString reason;
    while (true) {
        const qint64 got = m_device->read(chunk.data(), qint64(chunk.size()));
        if (got < 0)
            return storeFailed(m_device->errorString());
        if (got == 0)
            return true;
        // A failed read blames the temporary file, a failed write the destination.
        if (!writeAllTo(&out, chunk.data(), got, &reason))
            return writeFailed(reason);
    }
}
