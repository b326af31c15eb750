// SPDX-License-Identifier: LicenseRef-Koralith
// The float rows the kernel reads, as the operators, the tests and the benchmarks store them.
#pragma once

#include "neighbours/core/row_layout.h"
#include "plugin/support/allocation.h"

namespace neighbours {

/// Rows of variableCount floats laid out as row_layout.h says (each on a 16-byte boundary, padded
/// with zeros to paddedFloats(variableCount) floats), in blocks of blockSize rows that never move:
/// appending a row never copies earlier ones, and row pointers stay valid until release().
/// rowPointers() gives the array the kernel takes. Tests and benchmarks use one block for all their
/// rows. A failed allocation is the fatal stop of the owner's memory: checkAllocation ("ERROR") for
/// an operator's rows, the kernel's for rows the kernel makes itself. Not thread safe.
class RowStorage {
public:
    RowStorage() = default;
    /// blockSize below 1 is taken as 1; nothing is allocated before the first row.
    RowStorage(int variableCount, int blockSize, MemoryOwner owner = MemoryOwner::Operator);
    ~RowStorage() { release(); }
    RowStorage(RowStorage &&other) noexcept;
    RowStorage &operator=(RowStorage &&other) noexcept;
    RowStorage(const RowStorage &) = delete;
    RowStorage &operator=(const RowStorage &) = delete;

    int variableCount() const { return m_variableCount; }
    int rowCount() const { return m_rowCount; }
    /// Blocks allocated since construction or the last release().
    int blockCount() const { return m_blockCount; }

    /// Room for one more row, which counts as stored at once: variableCount floats for the caller
    /// to fill, 0 until then. Opens a new block when the last one is full.
    float *appendRow();
    float *row(int i) { return m_blocks[i / m_blockSize] + rowOffset(i); }
    const float *row(int i) const { return m_blocks[i / m_blockSize] + rowOffset(i); }

    /// rowCount() pointers, row i at entry i: made on the first call after rows were appended, and
    /// kept until releaseRowPointers() or release().
    const float *const *rowPointers();
    void releaseRowPointers();
    /// Frees every block and the row pointers: no rows are left.
    void release();

private:
    long long rowOffset(int i) const { return static_cast<long long>(i % m_blockSize) * m_stride; }
    void swap(RowStorage &other) noexcept;

    int m_variableCount = 0;
    int m_stride = 0;
    int m_blockSize = 1;
    int m_rowCount = 0;
    int m_blockCount = 0;
    int m_blockCapacity = 0;
    float **m_blocks = nullptr;
    const float **m_rowPointers = nullptr;
    int m_pointedRows = 0; // rows that m_rowPointers covers
    MemoryOwner m_owner = MemoryOwner::Operator;
};

} // namespace neighbours
