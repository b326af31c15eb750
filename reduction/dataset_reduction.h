// SPDX-License-Identifier: LicenseRef-Koralith
// The DatasetReduction operator: gives every row of a numeric table a segment.
#pragma once

#include "plugin/contract/action_item.h"
#include "reduction/reduction_parameters.h"
#include "reduction/reduction_run.h"

/// Reads one numeric table on input pin 0 and writes every row's segment on output pin 0: by
/// clustering (Smart Centers, k-means or both, with global retries), with the segment's weight,
/// the row's distance to its centre and the centre's coordinates; or by joining nearest rows
/// into groups of reductionFactor rows. Its parameters are saved as the element
/// <DatasetReduction>.
class DatasetReduction : public ActionItem {
public:
    DatasetReduction(const XMLNode &node, GlobalParameters *globalParameters);
    ~DatasetReduction() override;

    const char *getName() override;
    UpdateClassWidget *createDialog(QWidget *parent) override;
    QPixmap getIcon(double size) override;
    QString getDescription() override;
    void showHelp() override;
    QStringList getCategories() override;
    QStringList getKeywords() override;
    void saveXML(std::wostream &out, const QString &indent) override;
    int fullTableRequiredToComputeMetas(int pin, bool &full) override;
    bool startRun() override;
    bool endRun() override;
    ComputeRoutine installComputeRoutine() override;
    ActionItem *createFromXML(const XMLNode &node, GlobalParameters *globalParameters) override;

    /// The parameters, edited in place by the dialog; a run works on a copy taken at run start.
    ReductionParameters &parameters() { return m_parameters; }
    const ReductionParameters &parameters() const { return m_parameters; }
    const ReductionRun &runState() const { return m_run; }

private:
    static bool compute(ActionItem *op);

    AdjustedValues m_adjusted; // values of the loaded element the parameters cannot hold; first,
                               // as loading the parameters fills it
    ReductionParameters m_parameters;
    ReductionRun m_run;
};
