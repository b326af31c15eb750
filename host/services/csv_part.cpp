// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/csv_part.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Reads descriptor from offset on in chunks, byte by byte for the caller.
class ByteWalk {
public:
    ByteWalk(int descriptor, long long offset) : m_descriptor(descriptor), m_next(offset) {}

    /// The next byte into *c; false at the file's end or on a read error (then failed()).
    bool next(char *c) {
        if (m_at == m_size && !fill())
            return false;
        *c = m_bytes[m_at++];
        return true;
    }
    bool failed() const { return m_failed; }

private:
    bool fill() {
        while (true) {
            const ssize_t got = ::pread(m_descriptor, m_bytes.data(), kChunkBytes, off_t(m_next));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_failed = got < 0;
                return false;
            }
            m_next += got;
            m_at = 0;
            m_size = std::size_t(got);
            return true;
        }
    }

    int m_descriptor;
    long long m_next;
    std::vector<char> m_bytes = std::vector<char>(kChunkBytes);
    std::size_t m_at = 0;
    std::size_t m_size = 0;
    bool m_failed = false;
};

// Counts one byte into counts; previous is the byte before it (0 at the file's start).
void count(char c, char previous, CsvStretch &counts) {
    if (c == '"') {
        ++counts.quotes;
    } else if (c == '\r' || (c == '\n' && previous != '\r')) {
        ++counts.lineEnds;
        // Outside quotes under the first assumption when the quotes so far are even.
        ++counts.recordEnds[counts.quotes & 1];
    }
}

// The byte before offset, or 0 at the file's start.
bool byteBefore(int descriptor, long long offset, char *c, QString *error) {
    *c = 0;
    if (offset == 0)
        return true;
    if (::pread(descriptor, c, 1, off_t(offset - 1)) == 1)
        return true;
    *error = systemReason();
    return false;
}

} // namespace

bool countCsvStretch(int descriptor, long long begin, long long end, CsvStretch *counts,
                     QString *error) {
    *counts = CsvStretch();
    char previous = 0;
    if (!byteBefore(descriptor, begin, &previous, error))
        return false;
    ByteWalk walk(descriptor, begin);
    char c = 0;
    for (long long at = begin; at < end; ++at) {
        if (!walk.next(&c)) {
            *error = walk.failed() ? systemReason() : QStringLiteral("the file got shorter");
            return false;
        }
        count(c, previous, *counts);
        previous = c;
    }
    return true;
}

bool findCsvRecordStart(int descriptor, long long offset, long long fileEnd, bool insideQuotes,
                        long long *start, CsvStretch *skipped, QString *error) {
    *skipped = CsvStretch();
    char previous = 0;
    if (!byteBefore(descriptor, offset, &previous, error))
        return false;
    ByteWalk walk(descriptor, offset);
    bool inside = insideQuotes;
    for (long long at = offset; at < fileEnd; ++at) {
        char c = 0;
        if (!walk.next(&c)) {
            *error = walk.failed() ? systemReason() : QStringLiteral("the file got shorter");
            return false;
        }
        // A record starts at `at` when the byte before ends one outside quotes.
        if (!inside && (previous == '\n' || (previous == '\r' && c != '\n'))) {
            *start = at;
            return true;
        }
        CsvStretch one;
        count(c, previous, one);
        skipped->quotes += one.quotes;
        skipped->lineEnds += one.lineEnds;
        skipped->recordEnds[insideQuotes ? 1 : 0] += one.recordEnds[inside ? 1 : 0];
        if (c == '"')
            inside = !inside;
        previous = c;
    }
    *start = fileEnd;
    return true;
}

CsvStretchStart csvStretchStart(const std::vector<CsvStretch> &stretches, int index,
                                long long headerLines) {
    CsvStretchStart start;
    start.linesBefore = headerLines;
    for (int i = 0; i < index; ++i) {
        const CsvStretch &stretch = stretches[std::size_t(i)];
        start.recordsBefore += stretch.recordEnds[start.insideQuotes ? 1 : 0];
        start.linesBefore += stretch.lineEnds;
        if (stretch.quotes & 1)
            start.insideQuotes = !start.insideQuotes;
    }
    return start;
}
