// SPDX-License-Identifier: LicenseRef-Koralith
// How every stored float row is laid out, by whoever stores it: padded, aligned, zeroed blocks.
#pragma once

#include "plugin/support/allocation.h"

#include <cstddef>

namespace neighbours {

/// Floats per stored row: variableCount rounded up to a multiple of 4, so that the "L2" lanes
/// read whole groups of 4 floats and rows of a block lie 16 bytes apart or a multiple of it.
inline int paddedFloats(int variableCount) { return (variableCount + 3) & ~3; }

/// Bytes of a block of rowCount stored rows, in 64 bits whatever the row count and width.
inline std::size_t rowBlockBytes(std::size_t rowCount, int variableCount) {
    return rowCount * std::size_t(paddedFloats(variableCount)) * sizeof(float);
}

/// A block of rowCount stored rows of variableCount floats, row r at r × paddedFloats(), starting
/// on a 16-byte boundary (so is every row) and every float, padding included, 0. Released with
/// alignedFree; a failed allocation is the fatal stop of owner.
float *allocateRowBlock(std::size_t rowCount, int variableCount, MemoryOwner owner, Pages pages);

} // namespace neighbours
