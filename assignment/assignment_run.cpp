// SPDX-License-Identifier: LicenseRef-Koralith
// The run's start and end, and which part of the run a call of the compute routine makes.
#include "assignment_run.h"

#include "action_item.h"
#include "main_ui.h"

bool AssignmentRun::start(ActionItem &op, const AssignmentParameters &parameters,
                          assignment::StopFlags stopFlags) {
    // Nothing of an earlier run may leak into this one, even when its run end was never called.
    release();
    m_parameters = parameters;
    m_stopFlags = stopFlags;
    bool isInteger = false;
    const int x = op.expandString(m_parameters.nAds).toInt(&isInteger, 10);
    m_nAds = isInteger ? x : 0;
    if (m_nAds < 1) {
        fail(op, QStringLiteral("\nERROR invalid number of ads to show to customer."));
        return false;
    }
    if (m_parameters.useNameFromList && m_nAds > m_parameters.productList.size()) {
        fail(op, QStringLiteral("\nERROR Too many ads to show to customer."));
        return false;
    }
    m_firstCall = true;
    m_outputRow = 0;
    return true;
}

bool AssignmentRun::step(ActionItem &op) {
    if (m_firstCall)
        return startLoading(op);
    if (m_outputRow == 0) {
        if (OneRow *row = op.getNextRowFromInPin(0))
            return !loadCustomer(op, row);
        solve(op);
    }
    return writeResultRow(op);
}

void AssignmentRun::release() {
    m_revenueMatrix.release();
    m_revenuePages.release();
    m_customerKeys.clear();
    m_bestSolution.release();
    m_rowBuffer.deepReset(0);
    m_probabilityColumns.clear();
    m_productMinQuantities.clear();
    m_productMaxQuantities.clear();
    m_productMargins.clear();
    m_productNames.clear();
    m_zeroQuantityProducts.clear();
    m_nCustomers = 0;
}

void AssignmentRun::fail(ActionItem &op, const QString &message) {
    MainUI::addLog(MainUI::Error, message);
    op.failRun();
}
