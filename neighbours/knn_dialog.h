// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN operator's parameter dialog, embedded in the host's property panel.
#pragma once

#include "plugin/contract/ui_services.h"

class KNN;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

/// Every edit is written into the operator's parameters at once and reported with
/// propertiesChanged(). Values the operator holds outside a box's range are shown at the nearest
/// bound and stay stored until that box is edited or applyEdits() runs.
class Interface_ActionKNN : public UpdateClassWidget {
    Q_OBJECT
public:
    /// op is not owned and must outlive the dialog.
    Interface_ActionKNN(QWidget *parent, KNN *op);

    /// Stores what the boxes and the minimum-distance text show, each only when it differs.
    void applyEdits() override;
    void refresh() override;

private slots:
    // Connected by name; the order is the dialog's slot table.
    void on_pbPK_clicked();
    void on_pbBoolFrom_clicked();
    void on_pbBoolTo_clicked();
    void on_pbVars_clicked();
    void on_sbK_valueChanged(int value);
    void on_sbBlockSize_valueChanged(int value);
    void on_sbNCpu_valueChanged(int value);
    void on_sbM_valueChanged(int value);
    void on_sbSeed_valueChanged(int value);
    void on_cmbDistanceDefinition_currentIndexChanged(int index);
    void on_sbMaxNeighbour_valueChanged(int value);
    void on_dsbOptimisticStop_valueChanged(double value);
    void on_leMinDist_textChanged(const QString &text);
    void on_cmbSearchMethod_currentIndexChanged(int index);

private:
    void buildForm();
    /// Each editor gets its parameter's tooltip and, for the host, its name and label.
    void describeEditors();
    void fillFromOperator();

    KNN *m_op;
    bool m_loading = true;

    QTabWidget *m_tabWidget = nullptr;
    QSpinBox *m_sbK = nullptr;
    QComboBox *m_cmbDistanceDefinition = nullptr;
    QPushButton *m_pbPK = nullptr;
    QPushButton *m_pbVars = nullptr;
    QPushButton *m_pbBoolFrom = nullptr;
    QPushButton *m_pbBoolTo = nullptr;
    QLineEdit *m_leMinDist = nullptr;
    QSpinBox *m_sbNCpu = nullptr;
    QSpinBox *m_sbBlockSize = nullptr;
    QSpinBox *m_sbSeed = nullptr;
    QSpinBox *m_sbM = nullptr;
    QSpinBox *m_sbMaxNeighbour = nullptr;
    QDoubleSpinBox *m_dsbOptimisticStop = nullptr;
    QComboBox *m_cmbSearchMethod = nullptr;
};
