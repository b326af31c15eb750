// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN operator: for every kept row of input pin 0, its k nearest rows and their distances.
#pragma once

#include "neighbours/knn_parameters.h"
#include "neighbours/knn_run.h"

#include "plugin/contract/action_item.h"

/// Reads one numeric table on input pin 0 and writes, for every row it keeps, the row's key and
/// number and its k nearest rows with their distances on output pin 0 (see KnnRun). Its
/// parameters are saved as the element <KNN>.
class KNN : public ActionItem {
public:
    KNN(const XMLNode &node, GlobalParameters *globalParameters);
    ~KNN() override;
    KNN(const KNN &) = delete;
    KNN &operator=(const KNN &) = delete;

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
    ActionItem *createFromXML(const XMLNode &node, GlobalParameters *globalParameters) override;

    /// The parameters, edited in place by the dialog; a run works on a copy taken at run start.
    KnnParameters &parameters() { return m_parameters; }
    const KnnParameters &parameters() const { return m_parameters; }

private:
    static bool compute(ActionItem *op);

    AdjustedValues m_adjusted; // values of the loaded element the parameters cannot hold; first,
                               // as loading the parameters fills it
    KnnParameters m_parameters;
    KnnRun m_run;
};
