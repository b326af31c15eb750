// SPDX-License-Identifier: LicenseRef-Koralith
// The AssignmentSolver operator: which products (ads) every customer receives, none or exactly X
// different ones, so that the expected revenue is highest within every product's quantity.
#pragma once

#include "assignment/assignment_parameters.h"
#include "assignment/assignment_run.h"
#include "plugin/contract/action_item.h"

#include <QString>
#include <QStringList>

#include <atomic>

/// Input pin 0: customers (a key column and one purchase-probability column per product).
/// Input pin 1: products (name, margin, maximum quantity). Output pin 0: one row per customer with
/// the assignment, the expected revenue of every product and the customer's total. Its parameters
/// are saved as the element <AssignmentSolver>; the run itself is an AssignmentRun.
class AssignmentSolver : public ActionItem {
public:
    AssignmentSolver(const XMLNode &node, GlobalParameters *globalParameters);

    const char *getName() override;
    UpdateClassWidget *createDialog(QWidget *parent) override;
    QPixmap getIcon(double size) override;
    QString getDescription() override;
    void showHelp() override;
    QStringList getCategories() override;
    QStringList getKeywords() override;
    void saveXML(std::wostream &out, const QString &indent) override;
    bool startRun() override;
    bool endRun() override;
    ComputeRoutine installComputeRoutine() override;
    int fullTableRequiredToComputeMetas(int pin, bool &full) override;
    ActionItem *createFromXML(const XMLNode &node, GlobalParameters *globalParameters) override;

    /// The parameters, edited in place by the dialog; a run works on a copy taken at run start.
    AssignmentParameters parameters;

    /// Stop flags of the search, cleared by the dialog's stop buttons (UI thread) and polled by
    /// the solver (worker thread). continueAll is set again at every run start; continueMinor at
    /// the start of every search phase.
    std::atomic<unsigned char> continueAll{1};
    std::atomic<unsigned char> continueMinor{1};

private:
    static bool computeRoutineEntry(ActionItem *op);

    AdjustedValues m_adjusted; ///< values of the loaded element the parameters cannot hold
    AssignmentRun m_run;
};
