// SPDX-License-Identifier: LicenseRef-Koralith
// The AssignmentSolver operator's parameter dialog, embedded in the host's property panel, with
// the two buttons that stop a running search.
#pragma once

#include "plugin/contract/ui_services.h"

#include <memory>

class AssignmentSolver;
class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

/// Every edit is written into the operator's parameters at once and reported with
/// propertiesChanged(). Values the operator holds outside a box's range are shown at the nearest
/// bound and stay stored until that box is edited or applyEdits() runs.
class Interface_actionAssignmentSolver : public UpdateClassWidget {
    Q_OBJECT
public:
    /// op is not owned and must outlive the dialog.
    Interface_actionAssignmentSolver(QWidget *parent, AssignmentSolver *op);
    ~Interface_actionAssignmentSolver() override;

    /// Stores the number of ads and the eight boxes as shown, each only when it differs.
    void applyEdits() override;
    void refresh() override;

private slots:
    // Connected by name; the order is the dialog's slot table.
    void on_leNAds_textChanged(const QString &text);
    void on_pbPK_clicked();
    void on_pbProba_clicked();
    void on_pbProductName_clicked();
    void on_pbProductMargin_clicked();
    void on_pbMinQuantity_clicked();
    void on_pbMaxQuantity_clicked();
    void on_pbProductCategory_clicked();
    void on_pbCategoryName_clicked();
    void on_pbMaxProductInCategory_clicked();
    void on_sbNIter_valueChanged(int value);
    void on_sbNIterDiversification_valueChanged(int value);
    void on_sbStoppinCriteriaNIterWithoutImprovements_valueChanged(int value);
    void on_sbHighLevelIteration_valueChanged(int value);
    void on_sbTabuListSize_valueChanged(int value);
    void on_dsbRhoStartPercentile_valueChanged(double value);
    void on_sbSeed_valueChanged(int value);
    void on_sbNIterMax_valueChanged(int value);
    void on_cbNoIntensification_clicked(bool checked);
    void on_pbStop_clicked();
    void on_pbStopMinor_clicked();
    void on_rbUseNamesFromList_clicked();
    void on_rbUseNamesFromPin1_clicked();
    void on_cbLagrangianStart_clicked(bool checked);

private:
    void buildForm();
    QWidget *buildGeneralTab();
    QWidget *buildAlgorithmicTab();
    /// Each editor gets its parameter's tooltip and, for the host, its name and label.
    void describeEditors();
    void fillFromOperator();
    void showStopping(const QString &text);

    AssignmentSolver *m_op;
    bool m_loading = true;
    std::unique_ptr<QButtonGroup> m_productSource; // the two radio buttons; no parent

    QTabWidget *m_tabWidget = nullptr;
    QPushButton *m_pbPK = nullptr;
    QRadioButton *m_rbUseNamesFromPin1 = nullptr;
    QRadioButton *m_rbUseNamesFromList = nullptr;
    QPushButton *m_pbProba = nullptr;
    QLineEdit *m_leNAds = nullptr;
    QPushButton *m_pbProductName = nullptr;
    QPushButton *m_pbProductMargin = nullptr;
    QPushButton *m_pbMinQuantity = nullptr;
    QPushButton *m_pbMaxQuantity = nullptr;
    QPushButton *m_pbProductCategory = nullptr;
    QPushButton *m_pbCategoryName = nullptr;
    QPushButton *m_pbMaxProductInCategory = nullptr;
    QSpinBox *m_sbNIter = nullptr;
    QSpinBox *m_sbNIterDiversification = nullptr;
    QSpinBox *m_sbStoppinCriteriaNIterWithoutImprovements = nullptr;
    QSpinBox *m_sbHighLevelIteration = nullptr;
    QSpinBox *m_sbTabuListSize = nullptr;
    QDoubleSpinBox *m_dsbRhoStartPercentile = nullptr;
    QSpinBox *m_sbSeed = nullptr;
    QSpinBox *m_sbNIterMax = nullptr;
    QCheckBox *m_cbNoIntensification = nullptr;
    QCheckBox *m_cbLagrangianStart = nullptr;
};
