// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/centre_matrix.h"

#include "neighbours/core/row_layout.h"
#include "plugin/support/allocation.h"

#include <cstring>
#include <utility>

namespace reduction {

// Owns one block of padded float rows and passes it on by swapping: a move exchanges the pointer
// and the shape together, so two matrices never hold the same block. Bulk clears and copies run
// from the start of the block over its leading rows, while setRow writes only a row's values and
// leaves its padding alone. Callers keep row indexes and counts within the shape.
CentreMatrix::CentreMatrix(int rowCount, int variableCount)
    : m_data(neighbours::allocateRowBlock(std::size_t(rowCount), variableCount,
                                          MemoryOwner::Operator, Pages::Small)),
      m_rowCount(rowCount), m_variableCount(variableCount),
      m_stride(neighbours::paddedFloats(variableCount)) {}

CentreMatrix::~CentreMatrix() { release(); }

CentreMatrix::CentreMatrix(CentreMatrix &&other) noexcept { swap(other); }

CentreMatrix &CentreMatrix::operator=(CentreMatrix &&other) noexcept {
    if (this != &other) {
        // Releasing first leaves this matrix empty, so the swap hands other an empty state, not
        // the old block.
        release();
        swap(other);
    }
    return *this;
}

void CentreMatrix::setRow(int r, const float *source) {
    std::memcpy(row(r), source, static_cast<std::size_t>(m_variableCount) * sizeof(float));
}

void CentreMatrix::clearRows(int count) {
    std::memset(m_data, 0, neighbours::rowBlockBytes(std::size_t(count), m_variableCount));
}

void CentreMatrix::copyRowsFrom(const CentreMatrix &other, int count) {
    std::memcpy(m_data, other.m_data,
                neighbours::rowBlockBytes(std::size_t(count), m_variableCount));
}

void CentreMatrix::swap(CentreMatrix &other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_rowCount, other.m_rowCount);
    std::swap(m_variableCount, other.m_variableCount);
    std::swap(m_stride, other.m_stride);
}

void CentreMatrix::release() {
    alignedFree(m_data);
    m_data = nullptr;
    m_rowCount = m_variableCount = m_stride = 0;
}

} // namespace reduction
