// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/row_flags.h"

#include "plugin/support/allocation.h"

namespace neighbours {

// Grows, fills and frees a chunked byte array. Only the table of chunk pointers is reallocated, so
// entries stay where they are, and asking for no more chunks than exist does nothing.
void RowFlags::growTo(std::size_t chunks) {
    if (chunks <= m_chunkCount)
        return;
    m_chunks = static_cast<unsigned char **>(
        reallocateOrStop(m_chunks, chunks * sizeof(unsigned char *)));
    // Chunks are not cleared: every entry is written before it is read.
    for (std::size_t c = m_chunkCount; c < chunks; ++c)
        m_chunks[c] = static_cast<unsigned char *>(allocateOrStop(kChunkSize));
    m_chunkCount = chunks;
}

void RowFlags::reserveFirstChunk() { growTo(1); }

void RowFlags::append(unsigned char value) {
    const int i = m_count;
    // Row 131072 gives 131072 >> 17 = 1, so two chunks are needed and it lands at offset 0 of the
    // second.
    growTo((std::size_t(i) >> kChunkShift) + 1);
    m_chunks[i >> kChunkShift][i & (kChunkSize - 1)] = value;
    ++m_count;
}

void RowFlags::release() {
    for (std::size_t c = m_chunkCount; c-- > 0;)
        alignedFree(m_chunks[c]);
    alignedFree(m_chunks);
    m_chunks = nullptr;
    m_chunkCount = 0;
    m_count = 0;
}

} // namespace neighbours
