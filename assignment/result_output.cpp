// SPDX-License-Identifier: LicenseRef-Koralith
// The output table: its layout, the placeholder row of a layout-only pass, one result row per call.
#include "assignment/assignment_run.h"

#include "assignment/core/problem.h"

#include "plugin/contract/action_item.h"

namespace {

// Pre-encoded one-character text cells, shared by every row.
alignas(4) const char kZeroCell[4] = {char(0x82), '0', 0, 0};
alignas(4) const char kOneCell[4] = {char(0x82), '1', 0, 0};

} // namespace

// The key is column 0, then come P columns of 0 or 1, P ER_ columns, the ER total and Z columns
// for products without capacity. With P = 3 and Z = 1 that is 9 columns: 1 to 3, 4 to 6, 7 and 8
// follow the key. Both name lists are read here, so this must run before solve() clears them.
void AssignmentRun::declareOutputLayout(ActionItem &op) {
    OneRow *out = op.getOutputRowForOutputPin(0);
    const int P = m_productNames.size();
    const int Z = m_zeroQuantityProducts.size();
    out->setNumberOfColumns(2 * P + 2 + Z);
    out->setColName(0, m_parameters.primaryKey);
    for (int i = P; i >= 1; --i)
        out->setColName(i, m_productNames[i - 1]);
    for (int i = P - 1; i >= 0; --i) {
        out->setColName(P + 1 + i, QStringLiteral("ER_") + m_productNames[i]);
        out->setMetaType(P + 1 + i, MetaInfo(kMetaDouble, -1));
    }
    out->setColName(2 * P + 1, QStringLiteral("ER"));
    out->setMetaType(2 * P + 1, MetaInfo(kMetaDouble, -1));
    // Products without capacity are the same "0" in every row: written once, here.
    const char **cells = out->getAllColForWrite();
    for (int j = Z - 1; j >= 0; --j) {
        out->setColName(2 * P + 2 + j, m_zeroQuantityProducts[j]);
        cells[2 * P + 2 + j] = kZeroCell;
    }
}

// P is taken from the name list because m_nProducts is not set until solve(). The columns past 2P
// + 1 already got their cells with the layout.
void AssignmentRun::writePlaceholderRow(ActionItem &op) {
    OneRow *out = op.getOutputRowForOutputPin(0);
    const int P = m_productNames.size();
    m_rowBuffer.reset();
    out->setColAsString(0, QStringLiteral("a"), m_rowBuffer);
    for (int i = 1; i <= P; ++i)
        out->setCol(i, kZeroCell);
    for (int i = P + 1; i <= 2 * P + 1; ++i)
        out->setColAsDouble(i, 0.0, m_rowBuffer);
    op.setRowReadyForOutput(0);
}

bool AssignmentRun::writeResultRow(ActionItem &op) {
    OneRow *out = op.getOutputRowForOutputPin(0);
    const int P = m_nProducts;
    const int k = m_outputRow;
    // Both factors are widened before the product: 50 million customers by 50 products would be
    // 2.5 billion cells, beyond an int.
    const float *revenue = m_revenueMatrix.data() + std::size_t(k) * std::size_t(P);
    m_rowBuffer.reset();
    out->setColAsString(0, m_customerKeys[k], m_rowBuffer);
    // Every product cell goes to 0 first; run after the loop below, this would wipe out its ones.
    for (int i = P; i >= 1; --i)
        out->setCol(i, kZeroCell);
    double er = 0.0;
    const int *products = m_bestSolution.products(k);
    for (int j = m_bestSolution.count(k) - 1; j >= 0; --j) {
        const int p = products[j];
        out->setCol(p + 1, kOneCell);
        // Each stored revenue carries the offset, so it comes off once per pair; a customer
        // without products keeps an ER of 0.
        er += double(revenue[p]) - assignment::kRevenueOffset;
    }
    for (int i = P - 1; i >= 0; --i)
        out->setColAsDouble(P + 1 + i, double(revenue[i]) - assignment::kRevenueOffset,
                            m_rowBuffer);
    out->setColAsDouble(2 * P + 1, er, m_rowBuffer);
    op.setRowReadyForOutput(0);

    m_outputRow = k + 1;
    if (m_outputRow == m_nCustomers) {
        release();
        return true;
    }
    return false;
}
