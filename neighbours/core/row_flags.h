// SPDX-License-Identifier: LicenseRef-Koralith
// A growable array of one byte per row, kept in fixed chunks so that growing never moves entries.
#pragma once

#include <cstddef>

namespace neighbours {

/// One byte per row number, appended in row order: 0 means the row is not selected, anything else
/// that it is. Entry i lives in chunk i >> 17 at offset i & 131071; chunks are allocated as the
/// array grows and are never moved, so appending a row costs no copy of earlier entries. A failed
/// allocation is the fatal stop of checkAllocation.
class RowFlags {
public:
    static constexpr int kChunkShift = 17;
    static constexpr int kChunkSize = 1 << kChunkShift;

    RowFlags() = default;
    ~RowFlags() { release(); }
    RowFlags(const RowFlags &) = delete;
    RowFlags &operator=(const RowFlags &) = delete;

    /// Allocates the first chunk now (before any row is appended).
    void reserveFirstChunk();
    void append(unsigned char value);
    /// Entry i, for i below count().
    unsigned char operator[](int i) const {
        return m_chunks[i >> kChunkShift][i & (kChunkSize - 1)];
    }
    bool selected(int i) const { return (*this)[i] != 0; }
    int count() const { return m_count; }
    /// Frees every chunk; count and capacity become 0.
    void release();

private:
    void growTo(std::size_t chunks);

    int m_count = 0;
    unsigned char **m_chunks = nullptr;
    std::size_t m_chunkCount = 0;
};

} // namespace neighbours
