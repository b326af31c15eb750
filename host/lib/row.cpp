// SPDX-License-Identifier: LicenseRef-Koralith
// Row buffers, rows, and the cell encodings by meta type.
#include "plugin/contract/row.h"

#include "host/lib/cell_text.h"
#include "host/lib/number_text.h"
#include "host/lib/out_of_memory.h"
#include "host/lib/read_ahead_numbers.h"
#include "host/lib/utf8_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Stores table cells as raw bytes in a RowBuffer and reads and sets them by column through OneRow.
// A row holds only pointers to its cells, so a cell is good until the buffer it came from is reset
// or freed. The column's meta type picks the encoding: a double, a 32-bit key, or text behind a
// length prefix; a null pointer is a cell without a value. Setters encode and getters decode by
// that type, so it has to be set before the cells are: setMetaType converts nothing already
// stored.
constexpr std::size_t kMinChunk = 4096;
constexpr std::size_t kShortTextLimit = 127; // bytes counting the terminating 0

// Whole-number division does the rounding: 13 to a multiple of 4 is 16 / 4 * 4 = 16, and 16 stays
// 16.
std::size_t roundUp(std::size_t bytes, std::size_t to) { return (bytes + to - 1) / to * to; }

template <typename T> T readValue(const char *cell) {
    T value;
    std::memcpy(&value, cell, sizeof value); // cells set with setCol need not be aligned
    return value;
}

} // namespace

RowBuffer::RowBuffer(int initialBytes) {
    if (initialBytes > 0) {
        allocate(std::size_t(initialBytes));
        // The allocation only reserved the chunk; rewinding hands its room out again from the
        // start.
        reset();
    }
}

RowBuffer::~RowBuffer() {
    for (char *chunk : m_chunks)
        std::free(chunk);
}

// Frees nothing. Cells handed out before are overwritten by later allocations, so rows must not
// read them any more.
void RowBuffer::reset() {
    m_chunk = 0;
    m_used = 0;
}

// Gives all chunks back to the heap, so every cell from this buffer dangles afterwards. At most
// one new chunk is then reserved.
void RowBuffer::deepReset(int initialBytes) {
    for (char *chunk : m_chunks)
        std::free(chunk);
    m_chunks.clear();
    m_chunkSizes.clear();
    reset();
    if (initialBytes > 0) {
        allocate(std::size_t(initialBytes));
        reset();
    }
}

char *RowBuffer::allocate(std::size_t bytes) {
    // Sizes in multiples of 8 keep each returned address aligned for a double; a request for 0
    // bytes still gets memory of its own.
    bytes = roundUp(bytes ? bytes : 1, 8);
    // Earlier chunks are kept after reset(); use the first one with room left.
    while (m_chunk < m_chunks.size()) {
        if (m_used + bytes <= m_chunkSizes[m_chunk]) {
            char *memory = m_chunks[m_chunk] + m_used;
            m_used += bytes;
            return memory;
        }
        // The rest of a chunk that is too full stays unused until the next reset, even if a later,
        // smaller cell would fit.
        ++m_chunk;
        m_used = 0;
    }
    // Chunks double, 4096 then 8192, so many small cells need few mallocs. A request larger than
    // that gets whole multiples of 4096: 10000 bytes after a 4096 chunk make a chunk of 12288.
    std::size_t size = m_chunkSizes.empty() ? kMinChunk : m_chunkSizes.back() * 2;
    if (size < bytes)
        size = roundUp(bytes, kMinChunk);
    char *chunk = static_cast<char *>(hostAllocate(size));
    m_chunks.push_back(chunk);
    m_chunkSizes.push_back(size);
    m_chunk = m_chunks.size() - 1;
    m_used = bytes;
    return chunk;
}

std::size_t textCellSize(std::size_t size) {
    const std::size_t withZero = size + 1;
    // The prefix is 1 byte for short text and 5 for long. "ab" takes 1 + 3 = 4 bytes; 126 bytes of
    // text take 128, and 127 take 5 + 128 = 133, rounded up to 136.
    return roundUp((withZero <= kShortTextLimit ? 1 : 5) + withZero, 4);
}

void writeTextCell(const char *utf8, std::size_t size, char *cell) {
    const std::size_t withZero = size + 1;
    const std::size_t total = textCellSize(size);
    if (withZero <= kShortTextLimit) {
        // The top bit marks a text cell and the low seven hold the length with its terminating 0:
        // "ab" is stored as 0x83, 'a', 'b', 0.
        cell[0] = char(0x80 | withZero);
        std::memcpy(cell + 1, utf8, size);
        // Clears the terminating 0 and the padding together, so no stale buffer bytes remain in
        // the cell.
        std::memset(cell + 1 + size, 0, total - 1 - size);
        return;
    }
    const auto length = std::uint32_t(withZero);
    // Low bits of zero announce the long form. Short text can't produce them, since its length
    // counts the terminating 0 and is at least 1.
    cell[0] = char(0x80);
    // Lowest byte first on every machine; textCellBytes puts the length together in the same
    // order.
    for (int i = 0; i < 4; ++i)
        cell[1 + i] = char((length >> (8 * i)) & 0xff);
    std::memcpy(cell + 5, utf8, size);
    std::memset(cell + 5 + size, 0, total - 5 - size);
}

const char *encodeTextCell(const char *utf8, std::size_t size, RowBuffer &buffer) {
    char *cell = buffer.allocate(textCellSize(size));
    writeTextCell(utf8, size, cell);
    return cell;
}

bool textCellBytes(const char *cell, const char **utf8, std::size_t *size) {
    // Null and a first byte without the top bit are both refused, and the outputs are left
    // untouched.
    if (!cell || !(static_cast<unsigned char>(cell[0]) & 0x80))
        return false;
    const unsigned shortLength = static_cast<unsigned char>(cell[0]) & 0x7f;
    if (shortLength) {
        *utf8 = cell + 1;
        *size = shortLength - 1;
        return true;
    }
    // Byte by byte, as the length at offset 1 is not aligned. A stored length of 0 gives empty
    // text instead of wrapping around.
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= std::uint32_t(static_cast<unsigned char>(cell[1 + i])) << (8 * i);
    *utf8 = cell + 5;
    *size = length ? length - 1 : 0;
    return true;
}

OneRow::OneRow() = default;

int OneRow::getIndexOfColumn(const QString &name) const {
    // The index is built on the first lookup after a name or the column count has changed; until
    // then, lookups use the hash alone.
    if (!m_indexValid) {
        m_index.clear();
        // From the last to the first, so the first of two equal names wins.
        for (int i = m_names.size() - 1; i >= 0; --i)
            m_index.insert(m_names[i], i);
        m_indexValid = true;
    }
    return m_index.value(name, -1);
}

QString OneRow::col(int index) const {
    const char *cell = getCol(index);
    if (!cell)
        return QString();
    switch (getMetaType(index).type) {
    case kMetaDouble:
        return formatDouble(readValue<double>(cell));
    case kMetaKey:
        return QString::number(readValue<std::int32_t>(cell));
    default:
        return decodeText(cell);
    }
}

double OneRow::colAsDouble(int index, bool *ok) const {
    const char *cell = getCol(index);
    double value = 0;
    bool read = false;
    if (cell) {
        switch (getMetaType(index).type) {
        case kMetaDouble:
            value = readValue<double>(cell);
            // A NaN or infinity in a double column counts as no number, as it does in text.
            read = std::isfinite(value);
            break;
        case kMetaKey:
            value = readValue<std::int32_t>(cell);
            read = true;
            break;
        default: {
            // Only text cells may be looked up here, because the prefix describes parsed text. On
            // a hit both value and read are filled in, and the text is not parsed.
            if (readAheadNumber(cell, &value, &read))
                break;
            const char *utf8 = nullptr;
            std::size_t size = 0;
            read = textCellBytes(cell, &utf8, &size) && parseFiniteNumber(utf8, size, &value);
            break;
        }
        }
    }
    // Resets what a NaN cell left in value, so a failed read yields 0 in every case.
    if (!read)
        value = 0;
    if (ok)
        *ok = read;
    return value;
}

void OneRow::setNumberOfColumns(int n) {
    n = n < 0 ? 0 : n;
    m_names.resize(n);
    m_metas.resize(n);
    m_cells.resize(n);
    m_indexValid = false;
}

void OneRow::setColName(int index, const QString &name) {
    if (index < 0 || index >= m_names.size())
        return;
    m_names[index] = name;
    m_indexValid = false;
}

void OneRow::setMetaType(int index, const MetaInfo &meta) {
    if (index >= 0 && index < m_metas.size())
        m_metas[index] = meta;
}

// The setters store what the column's meta type says its cells hold, so that a value set
// through the "wrong" setter is converted instead of being misread later.
void OneRow::setColAsString(int index, const QString &text, RowBuffer &buffer) {
    if (index < 0 || index >= m_cells.size())
        return;
    const int type = m_metas[index].type;
    if (type == kMetaDouble || type == kMetaKey) {
        const QByteArray utf8 = text.toUtf8();
        double value = 0;
        if (!parseFiniteNumber(utf8.constData(), std::size_t(utf8.size()), &value)) {
            m_cells[index] = nullptr; // text that is no number has no place in a number column
            return;
        }
        if (type == kMetaDouble)
            setColAsDouble(index, value, buffer);
        else
            setColAsKey(index, int(value), buffer);
        return;
    }
    m_cells[index] = encodeText(text, buffer);
}

void OneRow::setColAsDouble(int index, double value, RowBuffer &buffer) {
    if (index < 0 || index >= m_cells.size())
        return;
    switch (m_metas[index].type) {
    case kMetaDouble: {
        // Takes a new cell instead of overwriting the old one, which may be memory that setCol was
        // given.
        char *cell = buffer.allocate(sizeof(double));
        std::memcpy(cell, &value, sizeof value);
        m_cells[index] = cell;
        break;
    }
    case kMetaKey:
        // Converting a double outside the int range is undefined, so such values, NaN included,
        // become null. Within it the fraction is cut off: 3.7 is stored as 3.
        if (std::isfinite(value) && value >= std::numeric_limits<std::int32_t>::min()
            && value <= std::numeric_limits<std::int32_t>::max())
            setColAsKey(index, int(value), buffer);
        else
            m_cells[index] = nullptr;
        break;
    default:
        m_cells[index] = encodeText(formatDouble(value), buffer);
        break;
    }
}

void OneRow::setColAsKey(int index, int key, RowBuffer &buffer) {
    if (index < 0 || index >= m_cells.size())
        return;
    switch (m_metas[index].type) {
    case kMetaKey: {
        char *cell = buffer.allocate(sizeof(std::int32_t));
        const std::int32_t value = key;
        std::memcpy(cell, &value, sizeof value);
        m_cells[index] = cell;
        break;
    }
    case kMetaDouble:
        // setColAsDouble and setColAsKey call each other, but only for the column type the other
        // stores directly, so the calls end after one hop.
        setColAsDouble(index, double(key), buffer);
        break;
    default:
        m_cells[index] = encodeText(QString::number(key), buffer);
        break;
    }
}

void OneRow::setNull(int index) { setCol(index, nullptr); }

// Keeps the pointer without copying, so the cell's memory must outlive its use in this row.
void OneRow::setCol(int index, const char *cell) {
    if (index >= 0 && index < m_cells.size())
        m_cells[index] = cell;
}

const char *OneRow::encodeText(const QString &text, RowBuffer &buffer) {
    const QByteArray utf8 = text.toUtf8();
    // The bytes are copied into the buffer before the temporary utf8 goes away.
    return encodeTextCell(utf8.constData(), std::size_t(utf8.size()), buffer);
}

QString OneRow::decodeText(const char *cell) {
    const char *utf8 = nullptr;
    std::size_t size = 0;
    if (!textCellBytes(cell, &utf8, &size))
        return QString();
    return textFromUtf8(utf8, qsizetype(size));
}
