// SPDX-License-Identifier: LicenseRef-Koralith
// Reads the rows of a large CSV file at the speed of the disk: chunks of whole records are parsed
// on worker threads and handed out in order.
#pragma once

#include "host/services/byte_buffer.h"
#include "plugin/contract/row.h"

class CsvReader;

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// The table after its header row. A splitter thread reads the file in chunks and cuts each one
/// after its last record end outside quotes, counting the quotes from the chunk's start (a
/// record's start, so outside quotes); workers parse the chunks with CsvReader into cells;
/// readRow hands the rows out in file order. Rows, checks and error texts are those of reading
/// the file record by record with CsvTableSource. The workers also read every field as a number,
/// which colAsDouble then takes from beside the cell (read_ahead_numbers.h). Chunks in flight are
/// bounded, so a slow consumer holds the reading back instead of filling the memory.
class CsvBlockReader {
public:
    struct Settings {
        /// Workers; below 1: one per core this process may run on, less the consumer's.
        int threads = 0;
        /// Bytes read at a time; a chunk grows while no record ends in it.
        std::size_t chunkBytes = std::size_t(1) << 18;
        /// Files with fewer bytes after their header are read record by record: below about a
        /// quarter of a megabyte starting the threads costs more than they save.
        long long fromBytes = 512ll << 10;
    };

    /// Reads descriptor (kept open by the caller) from offset, where the record on line firstLine
    /// starts, up to end (below 0: the file's end), where a record ends. columns is the header;
    /// name starts every error text. tableStart: offset is just after the header (the first rows
    /// get the hints a first row gets). Starts as many workers as the system gives, up to the
    /// settings' number; see started().
    CsvBlockReader(int descriptor, long long offset, long long end, long long firstLine,
                   bool tableStart, char separator, const QString &name, const QStringList &columns,
                   const Settings &settings);
    /// Ends the threads; rows not handed out are dropped.
    ~CsvBlockReader();
    /// False when the system gave no thread to read ahead with (not even the splitter and one
    /// worker): nothing is read, and the caller reads the table record by record instead.
    bool started() const { return m_started; }
    CsvBlockReader(const CsvBlockReader &) = delete;
    CsvBlockReader &operator=(const CsvBlockReader &) = delete;

    /// Points row's cells at the next row's, which stay valid until the next call. False at the
    /// end of the table, whose threads then end, and on an error (see errorString). Only for a
    /// reader that started.
    bool readRow(OneRow &row);
    /// "name:line: what is wrong", or empty.
    QString errorString() const { return m_error; }

private:
    enum class State { Free, Read, Parsed };
    struct Chunk {
        ByteBuffer bytes;
        bool cut = false; // ends inside a record longer than a reader takes
        // The text cells, each after its number (see read_ahead_numbers.h), and one cell
        // pointer per field, a row after another.
        ByteBuffer cellBytes;
        ByteBuffer cells;
        std::size_t rows = 0;
        long long lines = 0;     // the lines its records take
        long long errorLine = 0; // counted from the chunk's first line as 1
        QString error;           // what stops the table at the end of its rows
        State state = State::Free;
    };

    Chunk &slot(std::size_t number) { return *m_chunks[number % m_chunks.size()]; }
    void split();
    /// Appends up to wanted bytes of the file to bytes; false with *error when reading fails.
    bool readMore(ByteBuffer &bytes, std::size_t wanted, bool *atEnd, QString *error);
    void parseChunks();
    void parse(Chunk &chunk, bool firstRows) const;
    /// Appends the reader's record to chunk.cellBytes, its cells' offsets (+1, 0 for a null)
    /// to chunk.cells.
    static void appendRecord(const CsvReader &reader, Chunk &chunk);
    void stopThreads();

    int m_descriptor;
    long long m_offset; // where the splitter reads next
    long long m_end;    // where the part read ends; below 0: at the file's end
    bool m_tableStart;
    char m_separator;
    QString m_name;
    QStringList m_columns;
    std::size_t m_chunkBytes;
    std::vector<std::unique_ptr<Chunk>> m_chunks;

    // The consumer's side.
    int m_numbersSlot; // where colAsDouble finds m_current's numbers
    Chunk *m_current = nullptr;
    std::size_t m_nextRow = 0;
    long long m_line; // the first line of m_current
    QString m_error;

    std::mutex m_mutex;
    std::condition_variable m_work;   // workers: a chunk to parse, or the end
    std::condition_variable m_parsed; // consumer: the next chunk is parsed, or the last was
    std::condition_variable m_freed;  // splitter: a chunk is free again, or the end
    std::deque<std::size_t> m_toParse;
    std::size_t m_consumed = 0; // chunks handed out whole
    std::size_t m_total;        // chunks the file took, once the splitter knows
    bool m_stopping = false;
    bool m_started = false;
    std::vector<std::thread> m_workers;
    std::thread m_splitter;
};
