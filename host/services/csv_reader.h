// SPDX-License-Identifier: LicenseRef-Koralith
// A streaming reader of RFC 4180 CSV in UTF-8: one record at a time, never the whole file.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

class QIODevice;

/// Fields may be quoted ("a, ""b""" holds a separator, quotes and line breaks); outside quotes,
/// records end at LF, CR LF or a lone CR; a UTF-8 byte order mark at the start is skipped. A quote
/// inside an unquoted field, text after a closing quote, a quoted field left open at the end,
/// invalid UTF-8 and a record larger than kMaxRecordBytes are errors that end the reading.
class CsvReader {
public:
    static constexpr std::size_t kMaxRecordBytes = std::size_t(64) << 20;

    /// Reads from device, which the caller keeps open; sourceName starts every error text.
    CsvReader(QIODevice *device, char separator, const QString &sourceName);

    /// Reads the next record. False at the end of the input and on an error (see errorString).
    bool readRecord();

    int fieldCount() const { return int(m_ends.size()); }
    const char *fieldData(int i) const { return m_record.data() + fieldBegin(i); }
    std::size_t fieldSize(int i) const { return m_ends[std::size_t(i)] - fieldBegin(i); }
    /// True when the field was written in quotes (so "" is an empty text, not a null cell).
    bool fieldQuoted(int i) const { return m_quoted[std::size_t(i)]; }
    QString fieldText(int i) const;
    /// One unquoted empty field alone on its line.
    bool isBlankLine() const;

    /// The line the current record starts on, from 1.
    qint64 recordLine() const { return m_recordLine; }
    /// The line the next record starts on.
    qint64 nextLine() const { return m_line; }
    /// The bytes of the device the records read so far took (a byte order mark included).
    qint64 position() const { return m_taken + qint64(m_pos); }
    /// "sourceName:line: what is wrong", or empty.
    QString errorString() const { return m_error; }
    /// The line and the text of errorString(), apart.
    qint64 errorLine() const { return m_errorLine; }
    QString errorReason() const { return m_errorReason; }
    /// Records a problem found by the caller in the current record.
    void setError(const QString &message);

    /// The device starts at a record inside a file, not at its start: no byte order mark is
    /// looked for. Only before the first record.
    void startInsideFile() { m_started = true; }

private:
    enum class Next { Byte, End, Failed };

    std::size_t fieldBegin(int i) const { return i == 0 ? 0 : m_ends[std::size_t(i) - 1]; }
    bool fill();
    /// After a CR that ends a record: counts the line and skips an LF right after it.
    void skipLineFeedAfterCarriageReturn();
    void endField(bool quoted);
    bool fail(const QString &message);

    QIODevice *m_device;
    char m_separator;
    QString m_sourceName;

    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_size = 0;
    qint64 m_taken = 0; // device bytes before m_buffer's
    bool m_eof = false;
    bool m_started = false;

    std::string m_record;            // the fields' bytes, back to back
    std::vector<std::size_t> m_ends; // end offset of each field in m_record
    std::vector<bool> m_quoted;
    qint64 m_line = 1;
    char m_quotedPrevious = 0; // the byte before the next one of a quoted field
    qint64 m_recordLine = 0;
    QString m_error;
    qint64 m_errorLine = 0;
    QString m_errorReason;
};

/// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const char *bytes, std::size_t size);
