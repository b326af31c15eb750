// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/row_layout.h"

#include <cstring>

namespace neighbours {

// Allocates and zeroes a block of padded rows; clearing all its bytes covers the padding that
// callers filling only variableCount floats leave.
float *allocateRowBlock(std::size_t rowCount, int variableCount, MemoryOwner owner, Pages pages) {
    const std::size_t bytes = rowBlockBytes(rowCount, variableCount);
    auto *block = static_cast<float *>(allocateOrStop(bytes, owner, pages));
    std::memset(block, 0, bytes);
    return block;
}

} // namespace neighbours
