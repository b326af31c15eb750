// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/centre_matrix.h"

#include "neighbours/core/row_storage.h"
#include "plugin/support/allocation.h"

#include <climits>
#include <cstring>
#include <utility>

namespace reduction {

CentreMatrix::CentreMatrix(int rowCount, int variableCount)
    : m_rowCount(rowCount), m_variableCount(variableCount),
      m_stride(neighbours::paddedFloats(variableCount)) {
    const unsigned long long bytes = static_cast<unsigned long long>(rowCount) * m_stride * 4;
    // The aligned allocator takes a 32-bit size: a larger matrix cannot be had, which is the same
    // failure as an allocation refused by the system.
    if (bytes > UINT_MAX) {
        checkAllocation(nullptr);
    }
    m_data = static_cast<float *>(alignedAlloc(static_cast<unsigned>(bytes == 0 ? 16 : bytes)));
    checkAllocation(m_data);
    std::memset(m_data, 0, bytes);
}

CentreMatrix::~CentreMatrix() { release(); }

CentreMatrix::CentreMatrix(CentreMatrix &&other) noexcept { swap(other); }

CentreMatrix &CentreMatrix::operator=(CentreMatrix &&other) noexcept {
    if (this != &other) {
        release();
        swap(other);
    }
    return *this;
}

void CentreMatrix::setRow(int r, const float *source) {
    std::memcpy(row(r), source, static_cast<std::size_t>(m_variableCount) * sizeof(float));
}

void CentreMatrix::clearRows(int count) {
    std::memset(m_data, 0, static_cast<std::size_t>(count) * m_stride * sizeof(float));
}

void CentreMatrix::copyRowsFrom(const CentreMatrix &other, int count) {
    std::memcpy(m_data, other.m_data, static_cast<std::size_t>(count) * m_stride * sizeof(float));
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
