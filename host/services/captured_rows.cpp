// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/captured_rows.h"

#include "host/lib/cell_text.h"
#include "host/lib/number_text.h"
#include "host/services/csv_writer.h"
#include "plugin/contract/row.h"

#include <cstdint>
#include <cstring>

namespace {

// Each cell is a tag byte and its value; a row ends with its own tag.
enum Tag : char { kRowEnd, kNullCell, kDoubleCell, kKeyCell, kTextCell };

// The value of type T stored at at (unaligned), moving at past it.
template <class T> T take(const char *&at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

} // namespace

void CapturedRows::capture(const OneRow &row) {
    // Room for every cell as a number, or as a text of up to kShortText bytes (the "0" and "1"
    // of flag columns), and the row's end; a longer text asks for its own.
    constexpr std::size_t kCellBytes = 1 + sizeof(double);
    constexpr std::size_t kShortText = kCellBytes - 1 - sizeof(std::uint32_t);
    const int columns = row.getNumberOfColumns();
    char *to = m_cells.room(std::size_t(columns) * kCellBytes + 1);
    for (int i = 0; i < columns; ++i) {
        const char *cell = row.getCol(i);
        if (!cell) {
            *to++ = kNullCell;
            continue;
        }
        switch (row.getMetaType(i).type) {
        case kMetaDouble:
            *to = kDoubleCell;
            std::memcpy(to + 1, cell, sizeof(double));
            to += 1 + sizeof(double);
            break;
        case kMetaKey:
            *to = kKeyCell;
            std::memcpy(to + 1, cell, sizeof(std::int32_t));
            to += 1 + sizeof(std::int32_t);
            break;
        default: {
            const char *utf8 = nullptr;
            std::size_t size = 0;
            if (!textCellBytes(cell, &utf8, &size)) {
                *to++ = kNullCell; // what is no text cell in a text column writes as a null
                break;
            }
            const auto length = std::uint32_t(size);
            if (size > kShortText) {
                m_cells.keepUpTo(to);
                to = m_cells.room(1 + sizeof length + size + std::size_t(columns - i) * kCellBytes
                                  + 1);
            }
            *to = kTextCell;
            std::memcpy(to + 1, &length, sizeof length);
            std::memcpy(to + 1 + sizeof length, utf8, size);
            to += 1 + sizeof length + size;
            break;
        }
        }
    }
    *to++ = kRowEnd;
    m_cells.keepUpTo(to);
}

void CapturedRows::appendCsv(ByteBuffer &out, char separator) const {
    const char *at = m_cells.data();
    const char *const end = at + m_cells.size();
    bool rowStart = true;
    while (at < end) {
        const char tag = *at++;
        if (tag == kRowEnd) {
            out.append('\n');
            rowStart = true;
            continue;
        }
        if (!rowStart)
            out.append(separator);
        rowStart = false;
        switch (tag) {
        case kDoubleCell:
            out.keepUpTo(writeNumberText(take<double>(at), out.room(kNumberTextBytes)));
            break;
        case kKeyCell:
            out.keepUpTo(writeIntegerText(take<std::int32_t>(at), out.room(kNumberTextBytes)));
            break;
        case kTextCell: {
            const std::uint32_t length = take<std::uint32_t>(at);
            appendCsvField(out, at, length, separator);
            at += length;
            break;
        }
        default:
            break; // a null cell: an empty field
        }
    }
}
