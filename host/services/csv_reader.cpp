// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/csv_reader.h"

#include "host/lib/utf8_text.h"

#include <QIODevice>

#include <cstdint>
#include <cstring>

namespace {

// Cuts a byte stream into CSV records with a state machine that works through a buffer of 64 KiB
// at a time. readRecord copies field bytes into m_record and notes where each field ends, while
// fill replaces the buffer whenever m_pos has reached m_size, so whatever must outlive a chunk
// sits in a member or in readRecord's locals. The field accessors describe the latest record and
// change with the next call. The first error sticks: fail stores it, and from then on readRecord
// returns false at once.
constexpr std::size_t kReadChunk = 1 << 16;

} // namespace

// Decodes each longer sequence in full, because lead and continuation bits alone would let bad
// values through. c3 a9 gives (3 << 6) | 0x29 = 0xe9, at least 0x80, and passes; c0 80 gives 0,
// below the minimum for two bytes, and fails; ed a0 80 gives 0xd800, a surrogate, and fails. An
// empty range is valid.
bool isValidUtf8(const char *bytes, std::size_t size) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes);
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= 8) {
            // Runs of ASCII, most of a table, eight bytes at a time.
            std::uint64_t eight;
            // s + i may be unaligned, so the bytes are copied rather than read through a cast
            // pointer. The mask tests the top bit of each byte, whatever the byte order.
            std::memcpy(&eight, s + i, sizeof eight);
            if ((eight & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned minimum;
        unsigned code;
        if ((c & 0xe0) == 0xc0) {
            length = 2, minimum = 0x80, code = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3, minimum = 0x800, code = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4, minimum = 0x10000, code = c & 0x07;
        } else {
            // A continuation byte without a lead before it, or f8 and above, which start no
            // sequence.
            return false;
        }
        // A sequence cut off by the end; tested before the loop so that it reads no byte past
        // size.
        if (i + std::size_t(length) > size)
            return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char next = s[i + std::size_t(k)];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += std::size_t(length);
    }
    return true;
}

CsvReader::CsvReader(QIODevice *device, char separator, const QString &sourceName)
    : m_device(device), m_separator(separator), m_sourceName(sourceName), m_buffer(kReadChunk) {}

QString CsvReader::fieldText(int i) const {
    return textFromUtf8(fieldData(i), qsizetype(fieldSize(i)));
}

bool CsvReader::isBlankLine() const { return m_ends.size() == 1 && m_ends[0] == 0 && !m_quoted[0]; }

void CsvReader::setError(const QString &message) { fail(message); }

bool CsvReader::fill() {
    // The old buffer is used up by now, so its whole size joins m_taken and position() stays
    // exact.
    m_taken += qint64(m_size);
    m_pos = 0;
    m_size = 0;
    // Reads may come short, so the start gathers the three bytes a byte order mark takes.
    const std::size_t wanted = m_started ? 1 : 3;
    while (m_size < wanted && !m_eof) {
        const qint64 got
            = m_device->read(m_buffer.data() + m_size, qint64(m_buffer.size() - m_size));
        if (got < 0) {
            m_eof = true;
            return fail(QStringLiteral("cannot read: %1").arg(m_device->errorString()));
        }
        if (got == 0)
            m_eof = true;
        m_size += std::size_t(got);
    }
    // A mark moves m_pos to 3 but stays in the buffer, so position() counts it. When only the mark
    // has arrived, m_pos equals m_size and the return below fills once more.
    if (!m_started) {
        m_started = true;
        if (m_size >= 3 && std::memcmp(m_buffer.data(), "\xef\xbb\xbf", 3) == 0)
            m_pos = 3;
    }
    // The loop reading records relies on a byte being there whenever this says true.
    return m_pos < m_size || (m_size > 0 && fill());
}

void CsvReader::skipLineFeedAfterCarriageReturn() {
    // CR LF is one record end, a lone CR (old spreadsheet exports) another.
    ++m_line;
    // The LF may be the first byte of the next chunk. If no byte follows, the CR has still ended
    // the record.
    if (m_pos >= m_size && !fill())
        return;
    if (m_buffer[m_pos] == '\n')
        ++m_pos;
}

void CsvReader::endField(bool quoted) {
    m_ends.push_back(m_record.size());
    m_quoted.push_back(quoted);
}

bool CsvReader::fail(const QString &message) {
    // Later problems do not replace the first. The line is the one the record starts on, which may
    // lie above the faulty byte when quoted fields span lines.
    if (m_error.isEmpty()) {
        m_error = QStringLiteral("%1:%2: %3").arg(m_sourceName).arg(m_recordLine).arg(message);
        m_errorLine = m_recordLine;
        m_errorReason = message;
    }
    return false;
}

bool CsvReader::readRecord() {
    if (!m_error.isEmpty())
        return false;
    m_record.clear();
    m_ends.clear();
    m_quoted.clear();
    m_recordLine = m_line;

    enum class State { FieldStart, Unquoted, Quoted, AfterQuote };
    State state = State::FieldStart;
    bool anything = false; // whether this record has begun at all
    const char sep = m_separator;

    while (true) {
        if (m_pos >= m_size && !fill()) {
            // fill returns false both at the end of the input and after a failed read; only
            // m_error tells them apart.
            if (!m_error.isEmpty())
                return false;
            // End of input: finish the open record, if there is one.
            switch (state) {
            case State::Quoted:
                return fail(QStringLiteral("a quoted field is not closed"));
            case State::FieldStart:
                // Nothing came after the last record end, so a final line break adds no empty
                // record. After "a," anything is true, and the empty second field is added.
                if (!anything)
                    return false;
                endField(false);
                break;
            case State::Unquoted:
                endField(false);
                break;
            case State::AfterQuote:
                endField(true);
                break;
            }
            break;
        }
        const char *data = m_buffer.data();
        // Tested before each append, so m_record can pass the limit by no more than one buffer.
        if (m_record.size() > kMaxRecordBytes)
            return fail(QStringLiteral("a record is longer than 64 MiB (a quote left open?)"));

        if (state == State::Unquoted || state == State::FieldStart) {
            // Copy the plain run of bytes up to the next special one in one go.
            std::size_t end = m_pos;
            while (end < m_size) {
                const char c = data[end];
                if (c == sep || c == '\n' || c == '\r' || c == '"')
                    break;
                ++end;
            }
            if (end > m_pos) {
                m_record.append(data + m_pos, end - m_pos);
                m_pos = end;
                state = State::Unquoted;
                anything = true;
                continue;
            }
            const char c = data[m_pos++];
            anything = true;
            if (c == sep) {
                endField(false);
                state = State::FieldStart;
            } else if (c == '\n') {
                ++m_line;
                endField(false);
                break;
            } else if (c == '\r') {
                skipLineFeedAfterCarriageReturn();
                endField(false);
                break;
            } else if (state == State::FieldStart) {
                state = State::Quoted;
                // Any byte but a CR serves here: an LF right after the opening quote must count as
                // a line.
                m_quotedPrevious = '"';
            } else {
                return fail(QStringLiteral("a quote inside an unquoted field"));
            }
            continue;
        }

        if (state == State::Quoted) {
            std::size_t end = m_pos;
            char previous = m_quotedPrevious;
            while (end < m_size && data[end] != '"') {
                // Line breaks in quotes count as the record ends do: LF, CR LF or CR.
                if (data[end] == '\r' || (data[end] == '\n' && previous != '\r'))
                    ++m_line;
                previous = data[end++];
            }
            // Kept across refills: when a CR ends one chunk and its LF starts the next, the pair
            // still counts as one line.
            m_quotedPrevious = previous;
            m_record.append(data + m_pos, end - m_pos);
            m_pos = end;
            // The next byte decides whether this quote closes the field or is half of a doubled
            // one, and it may need a refill first.
            if (m_pos < m_size) {
                ++m_pos;
                state = State::AfterQuote;
            }
            continue;
        }

        // AfterQuote: a doubled quote, or the end of the quoted field.
        const char c = data[m_pos++];
        if (c == '"') {
            m_record.push_back('"');
            state = State::Quoted;
            m_quotedPrevious = '"';
        } else if (c == sep) {
            endField(true);
            state = State::FieldStart;
        } else if (c == '\n') {
            ++m_line;
            endField(true);
            break;
        } else if (c == '\r') {
            skipLineFeedAfterCarriageReturn();
            endField(true);
            break;
        } else {
            return fail(QStringLiteral("text after a closing quote"));
        }
    }

    // Checked once the record is complete, since a character may be split between two chunks.
    for (int i = 0; i < fieldCount(); ++i) {
        if (!isValidUtf8(fieldData(i), fieldSize(i)))
            return fail(QStringLiteral("invalid UTF-8 in field %1").arg(i + 1));
    }
    return true;
}
