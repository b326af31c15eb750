// SPDX-License-Identifier: LicenseRef-Koralith
// Float row matrices for the core tests, kept in the kernel's row storage as the operators keep
// their rows.
#pragma once

#include "neighbours/core/row_storage.h"

namespace test_support {

/// nRows rows of nVariables floats, all 0 at first, in one block of the kernel's row storage: each
/// row 16-byte aligned and padded to a multiple of 4 floats, with the row pointers the kernel
/// takes.
class RowMatrix {
public:
    RowMatrix(int nRows, int nVariables) : m_storage(nVariables, nRows) {
        for (int i = 0; i < nRows; ++i)
            m_storage.appendRow();
        m_rows = m_storage.rowPointers();
    }

    int rowCount() const { return m_storage.rowCount(); }
    int variableCount() const { return m_storage.variableCount(); }
    float *row(int i) { return m_storage.row(i); }
    const float *row(int i) const { return m_rows[i]; }
    const float *const *rows() const { return m_rows; }

private:
    neighbours::RowStorage m_storage;
    const float *const *m_rows = nullptr;
};

} // namespace test_support
