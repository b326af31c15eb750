// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/row_storage.h"

#include <algorithm>
#include <utility>

namespace neighbours {

// Stores rows in fixed-size blocks that are added as rows arrive, and builds a flat pointer array
// over them on request. Growth replaces only the list of blocks, so row addresses hold while the
// pointer array may go stale and be rebuilt. Moves swap all the fields, which leaves each block
// with one owner.
RowStorage::RowStorage(int variableCount, int blockSize, MemoryOwner owner)
    : m_variableCount(variableCount), m_stride(paddedFloats(variableCount)),
      m_blockSize(std::max(blockSize, 1)), m_owner(owner) {}

// The members start from their defaults, so other is left with no rows and nothing to free.
RowStorage::RowStorage(RowStorage &&other) noexcept { swap(other); }

RowStorage &RowStorage::operator=(RowStorage &&other) noexcept {
    if (this != &other) {
        // Frees this object's own rows first; other then receives an empty storage with the old
        // row width and block size.
        release();
        swap(other);
    }
    return *this;
}

void RowStorage::swap(RowStorage &other) noexcept {
    std::swap(m_variableCount, other.m_variableCount);
    std::swap(m_stride, other.m_stride);
    std::swap(m_blockSize, other.m_blockSize);
    std::swap(m_rowCount, other.m_rowCount);
    std::swap(m_blockCount, other.m_blockCount);
    std::swap(m_blockCapacity, other.m_blockCapacity);
    std::swap(m_blocks, other.m_blocks);
    std::swap(m_rowPointers, other.m_rowPointers);
    std::swap(m_pointedRows, other.m_pointedRows);
    std::swap(m_owner, other.m_owner);
}

float *RowStorage::appendRow() {
    // Also true with no blocks, so the first row opens one. With blocks of 4 rows, rows 0, 4 and 8
    // do. The product is taken in 64 bits so that it cannot overflow int.
    if (m_rowCount == static_cast<long long>(m_blockCount) * m_blockSize) {
        if (m_blockCount == m_blockCapacity) {
            // The block list doubles: few blocks, and the blocks themselves never move.
            const int capacity = std::max(2 * m_blockCapacity, 8);
            auto **blocks = allocateArrayOrStop<float *>(std::size_t(capacity), m_owner);
            std::copy(m_blocks, m_blocks + m_blockCount, blocks);
            alignedFree(m_blocks);
            m_blocks = blocks;
            m_blockCapacity = capacity;
        }
        // Scans read rows anywhere in their blocks, as in the pointer array.
        m_blocks[m_blockCount++]
            = allocateRowBlock(std::size_t(m_blockSize), m_variableCount, m_owner, Pages::Huge);
    }
    return row(m_rowCount++);
}

const float *const *RowStorage::rowPointers() {
    // Rows are only ever appended between releases, so an equal count means the array is still
    // current. Otherwise it is rebuilt, and pointers to the earlier array become invalid.
    if (m_rowPointers && m_pointedRows == m_rowCount)
        return m_rowPointers;
    releaseRowPointers();
    m_rowPointers
        = allocateArrayOrStop<const float *>(std::size_t(m_rowCount), m_owner, Pages::Huge);
    for (int i = 0; i < m_rowCount; ++i)
        m_rowPointers[i] = row(i);
    m_pointedRows = m_rowCount;
    return m_rowPointers;
}

void RowStorage::releaseRowPointers() {
    alignedFree(m_rowPointers);
    m_rowPointers = nullptr;
    m_pointedRows = 0;
}

void RowStorage::release() {
    releaseRowPointers();
    for (int b = m_blockCount; b-- > 0;)
        alignedFree(m_blocks[b]);
    alignedFree(m_blocks);
    m_blocks = nullptr;
    // Row width, stride and block size stay, so rows can be appended again.
    m_blockCount = m_blockCapacity = 0;
    m_rowCount = 0;
}

} // namespace neighbours
