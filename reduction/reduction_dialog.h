// SPDX-License-Identifier: LicenseRef-Koralith
// The DatasetReduction operator's parameter dialog, embedded in the host's property panel.
#pragma once

#include "plugin/contract/ui_services.h"

class DatasetReduction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

/// Every edit is written into the operator's parameters at once and reported with
/// propertiesChanged(). Values the operator holds outside a box's range are shown at the nearest
/// bound and stay stored until that box is edited (for the group size, also until applyEdits()).
class Interface_actionDatasetReduction : public UpdateClassWidget {
    Q_OBJECT
public:
    /// op is not owned and must outlive the dialog.
    Interface_actionDatasetReduction(QWidget *parent, DatasetReduction *op);

    /// Stores the maximum distance when its text changed, then the group size N as shown.
    void applyEdits() override;
    void refresh() override;

private slots:
    // Connected by name; the order is the dialog's slot table.
    void on_pbPK_clicked();
    void on_pbVars_clicked();
    void on_sbNewSize_valueChanged(int value);
    void on_sbSeed_valueChanged(int value);
    void on_sbIteration_valueChanged(int value);
    void on_sbBlockSize_valueChanged(int value);
    void on_sbNCpu_valueChanged(int value);
    void on_sbNRetry_valueChanged(int value);
    void on_sbSmartRetry_valueChanged(int value);
    void on_sbM_valueChanged(int value);
    void on_leMaxDistance_textChanged();
    void on_cmbDistanceDefinition_currentIndexChanged(int index);
    void on_cmbAlgo_currentIndexChanged(int index);
    void on_sbMaxNeighbour_valueChanged(int value);
    void on_sbReductionFactor_valueChanged(int value);

private:
    void buildForm();
    /// Each editor gets its parameter's tooltip and, for the host, its name and label.
    void describeEditors();
    void fillFromOperator();
    /// Enables the parameters of the chosen algorithm family only.
    void enableGroupsFor(int algo);

    DatasetReduction *m_op;
    bool m_loading = true;

    QTabWidget *m_tabWidget = nullptr;
    QComboBox *m_cmbAlgo = nullptr;
    QComboBox *m_cmbDistanceDefinition = nullptr;
    QPushButton *m_pbPK = nullptr;
    QPushButton *m_pbVars = nullptr;
    QSpinBox *m_sbNRetry = nullptr;
    QSpinBox *m_sbSeed = nullptr;
    QSpinBox *m_sbSmartRetry = nullptr;
    QSpinBox *m_sbIteration = nullptr;
    QSpinBox *m_sbNCpu = nullptr;
    QSpinBox *m_sbBlockSize = nullptr;
    QGroupBox *m_gbNbyN = nullptr;
    QSpinBox *m_sbReductionFactor = nullptr;
    QSpinBox *m_sbM = nullptr;
    QSpinBox *m_sbMaxNeighbour = nullptr;
    QGroupBox *m_gbSMorKM = nullptr;
    QSpinBox *m_sbNewSize = nullptr;
    QLineEdit *m_leMaxDistance = nullptr;
};
