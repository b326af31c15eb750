// SPDX-License-Identifier: LicenseRef-Koralith
// The run's start and end, and which part of the run a call of the compute routine makes.
#include "assignment/assignment_run.h"

#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"
#include "plugin/frame/run_failure.h"

bool AssignmentRun::start(ActionItem &op, const AssignmentParameters &parameters,
                          const AdjustedValues &adjusted, assignment::StopFlags stopFlags) {
    // Nothing of an earlier run may leak into this one, even when its run end was never called.
    release();
    m_parameters = parameters;
    m_stopFlags = stopFlags;
    bool isInteger = false;
    const int x = op.expandString(m_parameters.nAds).toInt(&isInteger, 10);
    m_nAds = isInteger ? x : 0;
    if (m_nAds < 1) {
        failRun(op, QStringLiteral("\nERROR invalid number of ads to show to customer."));
        return true;
    }
    if (m_parameters.useNameFromList && m_nAds > m_parameters.productList.size()) {
        failRun(op, QStringLiteral("\nERROR Too many ads to show to customer."));
        // The numbers that show what to change.
        const qsizetype listed = m_parameters.productList.size();
        MainUI::addLog(MainUI::Error,
                       QStringLiteral("nAds is %1 but productList names %2 product%3")
                           .arg(m_nAds)
                           .arg(listed)
                           .arg(listed == 1 ? "" : "s"));
        return true;
    }
    // A product listed twice would be two columns of one name and could be given twice to one
    // customer, who must receive X different products.
    if (m_parameters.useNameFromList) {
        const QStringList &list = m_parameters.productList;
        for (int i = 0; i < list.size(); ++i) {
            if (list.indexOf(list[i]) < i) {
                failRun(op, QStringLiteral("\nERROR product '%1' is given twice in productList")
                                .arg(list[i]));
                return true;
            }
        }
    }
    prepareSettings(adjusted);
    m_firstCall = true;
    m_outputRow = 0;
    return false;
}

bool AssignmentRun::step(ActionItem &op) {
    if (m_firstCall)
        return startLoading(op);
    if (m_outputRow == 0) {
        if (OneRow *row = op.getNextRowFromInPin(0))
            return !loadCustomer(op, row);
        // Stopped while the customers were read: they are not all there, so there is nothing
        // worth solving.
        if (op.runStatus.load() != kRunRunning)
            return true;
        solve(op);
    }
    return writeResultRow(op);
}

void AssignmentRun::prepareSettings(const AdjustedValues &adjusted) {
    m_parameters = assignmentParameterTable().forRun(m_parameters, adjusted);
    const AssignmentParameters &p = m_parameters;
    assignment::SolverSettings &s = m_settings;
    s.nAds = m_nAds;
    s.nIter = p.nIter;
    s.nIterDiversification = p.nIterDiversification;
    s.stoppinCriteriaNIterWithoutImprovements = p.stoppinCriteriaNIterWithoutImprovements;
    s.highLevelIteration = p.highLevelIteration;
    s.tabuListSize = p.tabuListSize;
    s.seed = p.seed;
    s.stopInnerLoop = p.stopInnerLoop;
    s.rhoStartPercentile = p.rhoStartPercentile;
    s.intensification = p.intensification;
    s.lagrangianStart = p.lagrangianStart;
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
