// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/csv_block_reader.h"

#include "host/lib/cell_text.h"
#include "host/lib/number_text.h"
#include "host/lib/read_ahead_numbers.h"
#include "host/services/csv_block_writer.h"
#include "host/services/csv_reader.h"
#include "host/services/csv_record.h"
#include "host/services/thread_start.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include <unistd.h>

namespace {

// A record no reader takes (longer than its limit) may still be split off by a chunk this
// long, even one of quotes or separators only.
constexpr std::size_t kCutBytes = 3 * CsvReader::kMaxRecordBytes;

const std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

// The end of the last record in [from, to), a run outside quotes of bytes[0, size): just after
// an LF, or after a CR whose next byte shows whether it is one of CR LF; 0 when none ends there.
std::size_t lastEndIn(const char *bytes, std::size_t from, std::size_t to, std::size_t size) {
    std::size_t end = 0;
    if (const void *lf = ::memrchr(bytes + from, '\n', to - from))
        end = std::size_t(static_cast<const char *>(lf) - bytes) + 1;
    std::size_t searched = to;
    while (const void *cr = ::memrchr(bytes + from, '\r', searched - from)) {
        const std::size_t at = std::size_t(static_cast<const char *>(cr) - bytes);
        if (at + 1 < size) {
            end = std::max(end, bytes[at + 1] == '\n' ? at + 2 : at + 1);
            break;
        }
        searched = at; // the last byte read: what follows it is not known yet
    }
    return end;
}

// The end of the last record in bytes[0, size), which starts with a record; 0 when none ends
// there. Every quote of a well-formed record switches between inside and outside quotes (a
// doubled one twice); at a malformed one the chunk's parser stops before the cut matters.
std::size_t lastRecordEnd(const char *bytes, std::size_t size) {
    std::size_t end = 0;
    std::size_t from = 0;
    while (true) {
        const void *quote = std::memchr(bytes + from, '"', size - from);
        const std::size_t to = quote ? std::size_t(static_cast<const char *>(quote) - bytes) : size;
        if (to > from)
            end = std::max(end, lastEndIn(bytes, from, to, size));
        if (!quote)
            return end;
        const void *closing = std::memchr(bytes + to + 1, '"', size - to - 1);
        if (!closing)
            return end; // inside quotes up to the end
        from = std::size_t(static_cast<const char *>(closing) - bytes) + 1;
    }
}

} // namespace

CsvBlockReader::CsvBlockReader(int descriptor, long long offset, long long end, long long firstLine,
                               bool tableStart, char separator, const QString &name,
                               const QStringList &columns, const Settings &settings)
    : m_descriptor(descriptor), m_offset(offset), m_end(end), m_tableStart(tableStart),
      m_separator(separator), m_name(name), m_columns(columns),
      m_chunkBytes(std::max<std::size_t>(settings.chunkBytes, 1)),
      m_numbersSlot(takeReadAheadSlot()), m_line(firstLine), m_total(kUnknown) {
    const int threads = settings.threads >= 1 ? settings.threads
                                              : std::max(1, CsvBlockWriter::availableCores() - 1);
    for (int i = 0; i < threads; ++i) {
        std::thread worker;
        if (!tryStartThread(worker, [this] { parseChunks(); }))
            break; // fewer workers read as well, only slower
        m_workers.push_back(std::move(worker));
    }
    if (m_workers.empty())
        return;
    // Twice as many chunks as workers keeps each of them busy while the consumer catches up.
    for (std::size_t i = 0; i < 2 * m_workers.size() + 2; ++i)
        m_chunks.push_back(std::make_unique<Chunk>());
    m_started = tryStartThread(m_splitter, [this] { split(); });
    if (!m_started)
        stopThreads();
}

CsvBlockReader::~CsvBlockReader() {
    releaseReadAheadSlot(m_numbersSlot); // before the chunks' memory goes
    stopThreads();
}

bool CsvBlockReader::readRow(OneRow &row) {
    if (!m_error.isEmpty())
        return false;
    const std::size_t columns = std::size_t(m_columns.size());
    while (true) {
        if (m_current) {
            if (m_nextRow < m_current->rows) {
                // The row has the header's columns, as a source's rows do.
                std::memcpy(static_cast<void *>(row.getAllColForWrite()),
                            m_current->cells.data() + m_nextRow * columns * sizeof(const char *),
                            columns * sizeof(const char *));
                ++m_nextRow;
                return true;
            }
            if (!m_current->error.isEmpty()) {
                m_error = QStringLiteral("%1:%2: %3")
                              .arg(m_name)
                              .arg(m_line + m_current->errorLine - 1)
                              .arg(m_current->error);
                return false;
            }
            m_line += m_current->lines;
            setReadAheadWindow(m_numbersSlot, nullptr, nullptr); // the chunk is reused next
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_current->state = State::Free;
                ++m_consumed;
            }
            m_freed.notify_one();
            m_current = nullptr;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_parsed.wait(
            lock, [&] { return m_consumed == m_total || slot(m_consumed).state == State::Parsed; });
        if (m_consumed == m_total) {
            lock.unlock();
            // The run may want threads of its own now the table is read.
            stopThreads();
            return false;
        }
        m_current = &slot(m_consumed);
        m_nextRow = 0;
        const char *cells = m_current->cellBytes.data();
        setReadAheadWindow(m_numbersSlot, cells, cells + m_current->cellBytes.size());
    }
}

void CsvBlockReader::split() {
    ByteBuffer rest; // the start of a record that the last chunk did not end
    for (std::size_t number = 0;; ++number) {
        Chunk *chunk;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_freed.wait(lock, [&] { return m_stopping || slot(number).state == State::Free; });
            if (m_stopping)
                return;
            chunk = &slot(number);
        }
        chunk->bytes.clear();
        chunk->bytes.append(rest.data(), rest.size());
        rest.clear();
        chunk->cut = false;
        chunk->error.clear();
        bool atEnd = false;
        QString failure;
        std::size_t end = 0;
        // The first chunks are small, so the first rows and every worker start early.
        const std::size_t first
            = std::min(m_chunkBytes, std::size_t(1) << std::min<std::size_t>(16 + number, 30));
        for (std::size_t wanted = first;; wanted = chunk->bytes.size()) {
            if (!readMore(chunk->bytes, wanted, &atEnd, &failure))
                break;
            end = atEnd ? chunk->bytes.size()
                        : lastRecordEnd(chunk->bytes.data(), chunk->bytes.size());
            if (end > 0 || atEnd)
                break;
            if (chunk->bytes.size() > kCutBytes) {
                chunk->cut = true;
                end = chunk->bytes.size();
                break;
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!failure.isEmpty()) {
            // The rows before the failure go out first; the table stops where it happened.
            chunk->rows = 0;
            chunk->lines = 0;
            chunk->errorLine = 1;
            chunk->error = QStringLiteral("cannot read: %1").arg(failure);
            chunk->state = State::Parsed;
            m_total = number + 1;
            m_parsed.notify_one();
            return;
        }
        if (atEnd && chunk->bytes.isEmpty()) {
            m_total = number;
            m_parsed.notify_one();
            return;
        }
        rest.append(chunk->bytes.data() + end, chunk->bytes.size() - end);
        chunk->bytes.keepUpTo(chunk->bytes.data() + end);
        chunk->state = State::Read;
        m_toParse.push_back(number);
        m_work.notify_one();
        if (atEnd) {
            m_total = number + 1;
            return;
        }
    }
}

bool CsvBlockReader::readMore(ByteBuffer &bytes, std::size_t wanted, bool *atEnd, QString *error) {
    if (m_end >= 0)
        wanted
            = std::size_t(std::min<long long>(std::max(m_end - m_offset, 0LL), (long long)wanted));
    if (wanted == 0 && m_end >= 0)
        *atEnd = true; // the part ends at a record's end, as a file does
    while (wanted > 0) {
        char *to = bytes.room(wanted);
        const ssize_t got = ::pread(m_descriptor, to, wanted, off_t(m_offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (got == 0) {
            *atEnd = true;
            return true;
        }
        bytes.keepUpTo(to + got);
        m_offset += got;
        wanted -= std::size_t(got);
        if (m_end >= 0 && m_offset >= m_end)
            *atEnd = true;
    }
    return true;
}

void CsvBlockReader::parseChunks() {
    while (true) {
        std::size_t number;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work.wait(lock, [&] { return m_stopping || !m_toParse.empty(); });
            if (m_stopping)
                return;
            number = m_toParse.front();
            m_toParse.pop_front();
        }
        Chunk &chunk = slot(number);
        parse(chunk, number == 0 && m_tableStart);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            chunk.state = State::Parsed;
        }
        m_parsed.notify_one();
    }
}

void CsvBlockReader::parse(Chunk &chunk, bool firstRows) const {
    const std::size_t columns = std::size_t(m_columns.size());
    chunk.cellBytes.clear();
    chunk.cells.clear();
    chunk.rows = 0;
    chunk.errorLine = 0;
    chunk.error.clear();

    QByteArray bytes = QByteArray::fromRawData(chunk.bytes.data(), qsizetype(chunk.bytes.size()));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    CsvReader reader(&device, m_separator, m_name);
    reader.startInsideFile();
    const QString tooLong = QStringLiteral("a record is longer than 64 MiB (a quote left open?)");
    bool firstRow = firstRows;
    while (reader.readRecord()) {
        if (chunk.cut && reader.position() == device.size()) {
            chunk.error = tooLong; // the record runs into the cut
            break;
        }
        const QString problem = recordProblem(reader, m_columns, m_separator, firstRow);
        if (!problem.isEmpty()) {
            chunk.error = problem;
            break;
        }
        firstRow = false;
        appendRecord(reader, chunk);
        ++chunk.rows;
    }
    // The cells have their place now: offsets become pointers.
    static_assert(sizeof(std::uintptr_t) == sizeof(const char *),
                  "an offset takes a pointer's place");
    const std::size_t fields = chunk.rows * columns;
    for (std::size_t i = 0; i < fields; ++i) {
        char *entry = chunk.cells.data() + i * sizeof(const char *);
        std::uintptr_t offset;
        std::memcpy(&offset, entry, sizeof offset);
        const char *cell = offset ? chunk.cellBytes.data() + (offset - 1) : nullptr;
        std::memcpy(entry, &cell, sizeof cell);
    }
    if (!chunk.error.isEmpty()) {
        chunk.errorLine = reader.recordLine();
    } else if (!reader.errorString().isEmpty()) {
        chunk.errorLine = reader.errorLine();
        chunk.error = chunk.cut ? tooLong : reader.errorReason();
    }
    chunk.lines = reader.nextLine() - 1;
}

void CsvBlockReader::appendRecord(const CsvReader &reader, Chunk &chunk) {
    for (int i = 0; i < reader.fieldCount(); ++i) {
        const char *text = reader.fieldData(i);
        const std::size_t size = reader.fieldSize(i);
        std::uintptr_t offset = 0;
        if (size > 0 || reader.fieldQuoted(i)) {
            double number = 0;
            const bool isNumber = parseFiniteNumber(text, size, &number);
            const std::size_t cellSize = textCellSize(size);
            // Cells stay 8-byte aligned, as a row buffer's are.
            const std::size_t at = (chunk.cellBytes.size() + 7) / 8 * 8;
            char *start
                = chunk.cellBytes.room(at - chunk.cellBytes.size() + kReadAheadPrefix + cellSize);
            char *prefix = start + (at - chunk.cellBytes.size());
            std::memcpy(prefix, &number, sizeof number);
            std::memset(prefix + sizeof number, 0, kReadAheadPrefix - sizeof number);
            prefix[sizeof number] = isNumber ? 1 : 0;
            writeTextCell(text, size, prefix + kReadAheadPrefix);
            chunk.cellBytes.keepUpTo(prefix + kReadAheadPrefix + cellSize);
            offset = at + kReadAheadPrefix + 1;
        }
        chunk.cells.append(reinterpret_cast<const char *>(&offset), sizeof offset);
    }
}

void CsvBlockReader::stopThreads() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    m_freed.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    m_workers.clear();
    if (m_splitter.joinable())
        m_splitter.join();
}
