// SPDX-License-Identifier: LicenseRef-Koralith
// A matrix of float rows laid out like the input rows, for centres and their accumulators.
#pragma once

namespace reduction {

/// rowCount rows of variableCount floats in one block of the stored rows' layout (row_layout.h:
/// each row padded to paddedFloats() floats, the stride, and 16-byte aligned), so a row can be
/// handed to the distances like an input row. Every float, padding included, starts at 0. A
/// failed allocation is the operator's fatal stop ("ERROR"), whatever the size.
class CentreMatrix {
public:
    CentreMatrix() = default;
    CentreMatrix(int rowCount, int variableCount);
    ~CentreMatrix();
    CentreMatrix(CentreMatrix &&other) noexcept;
    CentreMatrix &operator=(CentreMatrix &&other) noexcept;
    CentreMatrix(const CentreMatrix &) = delete;
    CentreMatrix &operator=(const CentreMatrix &) = delete;

    int rowCount() const { return m_rowCount; }
    int variableCount() const { return m_variableCount; }
    /// Floats from one row to the next.
    int stride() const { return m_stride; }

    float *row(int r) { return m_data + static_cast<long long>(r) * m_stride; }
    const float *row(int r) const { return m_data + static_cast<long long>(r) * m_stride; }

    /// Copies the variableCount floats of source into row r.
    void setRow(int r, const float *source);
    /// Sets every float of rows 0 to count - 1 to 0.
    void clearRows(int count);
    /// Copies rows 0 to count - 1 of other, which has the same shape.
    void copyRowsFrom(const CentreMatrix &other, int count);

    void swap(CentreMatrix &other) noexcept;

private:
    void release();

    float *m_data = nullptr;
    int m_rowCount = 0;
    int m_variableCount = 0;
    int m_stride = 0;
};

} // namespace reduction
