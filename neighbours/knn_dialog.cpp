// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN dialog: the form, its filling from the operator, and one slot per editable widget.
#include "neighbours/knn_dialog.h"

#include "neighbours/knn_operator.h"
#include "plugin/contract/main_ui.h"
#include "plugin/frame/column_choice.h"
#include "plugin/frame/dialog_widgets.h"
#include "plugin/frame/parameter_store.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Member = ParameterRecord<KnnParameters>::Member;

// Finds a parameter's table entry by pointer to member. The boxes' ranges in buildForm() and the
// descriptions in describeEditors() both come through here, so the form keeps no limits of its
// own.
const ParameterSpec &spec(Member member) { return knnParameterTable().spec(member); }

// The dialog's range of the parameter member, from the parameter table.
const DialogRange &range(Member member) { return spec(member).dialog; }

} // namespace

// The four steps depend on their order: the widgets must exist before they are described,
// connected or filled, and m_loading, true from its initialiser, is cleared last. With it cleared
// before the filling, a stored value outside its box's range would be overwritten by the bound the
// box shows.
Interface_ActionKNN::Interface_ActionKNN(QWidget *parent, KNN *op)
    : UpdateClassWidget(parent), m_op(op) {
    buildForm();
    describeEditors();
    // Qt pairs each slot on_NAME_SIGNAL with the child whose object name is NAME, so
    // on_sbK_valueChanged() hears the box named "sbK". Renaming a widget or a slot alone still
    // compiles but leaves the edit unheard. The combo boxes are given their items before this
    // point, so the index change that the first item raises reaches no slot.
    QMetaObject::connectSlotsByName(this);
    // Filling raises the boxes' change signals; the loading flag keeps them from writing back.
    fillFromOperator();
    // From here on a change signal is an edit, and its slot writes to the operator.
    m_loading = false;
}

// Creates every widget and sets the member pointers, which are null until then. The object names
// given here are used twice more: the editors' names by the slot connection, the labels' names by
// describeEditors().
void Interface_ActionKNN::buildForm() {
    setObjectName(QStringLiteral("Interface_ActionKNN"));
    setWindowTitle(tr("Interface_ActionKNN"));
    resize(702, 412);
    setMinimumSize(450, 0);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_tabWidget = named(new QTabWidget(this), "tabWidget");
    outer->addWidget(m_tabWidget);

    // "Standard Parameters": k, the distance, the dataset's columns and the optional filters.
    QWidget *standard = scrollingTab(m_tabWidget, "tab", "scrollArea", tr("Standard Parameters"));
    auto *standardLayout = new QVBoxLayout(standard);

    // Made without a parent; addLayout() below hands it to the tab's layout, which then owns it.
    auto *gridLayout_2 = named(new QGridLayout, "gridLayout_2");
    gridLayout_2->addWidget(named(new QLabel(tr("k ="), standard), "label_12"), 0, 0);
    // The spin box holds any value it is given to this range, which is why a stored k beyond it
    // shows as the nearest bound.
    m_sbK = spinBox(standard, "sbK", range(&KnnParameters::k));
    gridLayout_2->addWidget(m_sbK, 0, 1);
    gridLayout_2->addWidget(named(new QLabel(tr("Distance definition:"), standard), "label_10"), 1,
                            0);
    m_cmbDistanceDefinition = named(new QComboBox(standard), "cmbDistanceDefinition");
    // The item's position is what distanceDefinition stores: 0 for L2, 1 for L1, 2 and 3 for the
    // mixtures, 4 for the Earth distance. A new item belongs at the end, since one put in between
    // would change the meaning of values already stored.
    m_cmbDistanceDefinition->addItems({tr("L2"), tr("L1"), tr("0.9 * L_infinity + 0.1 * L_1"),
                                       tr("0.95 * L_infinty + 0.05 * L_1"),
                                       tr("Earth-Distance in Km (input=[lat lon] in decimal "
                                          "degree)")});
    gridLayout_2->addWidget(m_cmbDistanceDefinition, 1, 1);
    standardLayout->addLayout(gridLayout_2);

    auto *groupBox_2 = named(new QGroupBox(tr("Dataset"), standard), "groupBox_2");
    auto *gridLayout = named(new QGridLayout(groupBox_2), "gridLayout");
    // The key's label and button span grid rows 0 and 1, so the variables start at row 2.
    gridLayout->addWidget(named(new QLabel(tr("Primary Key:"), groupBox_2), "label_5"), 0, 0, 2, 1);
    m_pbPK = columnButton(groupBox_2, "pbPK");
    gridLayout->addWidget(m_pbPK, 0, 1, 2, 1);
    gridLayout->addWidget(named(new QLabel(tr("Variables:"), groupBox_2), "label"), 2, 0);
    m_pbVars = columnButton(groupBox_2, "pbVars");
    gridLayout->addWidget(m_pbVars, 2, 1);
    standardLayout->addWidget(groupBox_2);

    auto *gridLayout_4 = named(new QGridLayout, "gridLayout_4");
    gridLayout_4->addWidget(
        named(new QLabel(tr("(Optional) Compute distance from:"), standard), "label_6"), 0, 0);
    m_pbBoolFrom = columnButton(standard, "pbBoolFrom");
    gridLayout_4->addWidget(m_pbBoolFrom, 0, 1);
    gridLayout_4->addWidget(
        named(new QLabel(tr("(Optional) Compute distance to:"), standard), "label_8"), 1, 0);
    m_pbBoolTo = columnButton(standard, "pbBoolTo");
    gridLayout_4->addWidget(m_pbBoolTo, 1, 1);
    standardLayout->addLayout(gridLayout_4);

    auto *horizontalLayout_2 = named(new QHBoxLayout, "horizontalLayout_2");
    horizontalLayout_2->addWidget(
        named(new QLabel(tr("Exclude from results the objects that are at a distance lower (or "
                            "equal) than:\n(use \"-1\" for no exclusions)"),
                         standard),
              "label_9"));
    // The distance is handled as text throughout: filling shows the stored string as it stands,
    // and the slot stores the string typed.
    m_leMinDist = named(new QLineEdit(standard), "leMinDist");
    m_leMinDist->setMinimumWidth(50);
    horizontalLayout_2->addWidget(m_leMinDist);
    standardLayout->addLayout(horizontalLayout_2);
    // The expanding spacer takes the tab's spare height, keeping the rows above it together at the
    // top.
    standardLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // "Algorithmic Parameters": threads, storage and the index heuristics.
    QWidget *algorithmic
        = scrollingTab(m_tabWidget, "tab_2", "scrollArea_2", tr("Algorithmic Parameters"));
    auto *algorithmicLayout = new QVBoxLayout(algorithmic);
    auto *gridLayout_3 = named(new QGridLayout, "gridLayout_3");
    m_sbNCpu = spinBox(algorithmic, "sbNCpu", range(&KnnParameters::ncpu));
    m_sbBlockSize = spinBox(algorithmic, "sbBlockSize", range(&KnnParameters::blockSize));
    m_sbSeed = spinBox(algorithmic, "sbSeed", range(&KnnParameters::seed));
    m_sbM = spinBox(algorithmic, "sbM", range(&KnnParameters::m));
    m_sbMaxNeighbour = spinBox(algorithmic, "sbMaxNeighbour", range(&KnnParameters::maxNeighbour));
    m_dsbOptimisticStop
        = doubleSpinBox(algorithmic, "dsbOptimisticStop", range(&KnnParameters::optimisticStop));
    // Item i is searchMethod i.
    m_cmbSearchMethod = named(new QComboBox(algorithmic), "cmbSearchMethod");
    // The number of items must agree with the parameter table's range for searchMethod, because
    // fillFromOperator() clamps to that range and not to the item count.
    m_cmbSearchMethod->addItems(
        {tr("Projection index"), tr("Exact"), tr("Graph (approximate, many variables)")});

    // One entry a grid row, in display order. The editors' pointers are copied here, so the
    // widgets have to be created above. The label names must stay those that describeEditors()
    // gives for the same editors.
    const struct {
        const char *labelName;
        QString text;
        QWidget *editor;
    } rows[] = {
        {"label_7", tr("Max. Number of threads:"), m_sbNCpu},
        {"label_4", tr("Block size (in rows):"), m_sbBlockSize},
        {"label_3", tr("Random Seed:"), m_sbSeed},
        {"label_14", tr("Distance Computation Heuristic: M:"), m_sbM},
        {"label_15", tr("Max. number of neighbor\ncandidates for Heuristic:"), m_sbMaxNeighbour},
        {"label_2", tr("Optimistic stop:"), m_dsbOptimisticStop},
        {"label_16", tr("Search method:"), m_cmbSearchMethod},
    };
    int row = 0;
    // The entry's place is its row: the seed, third in the list, gets row 2, its label in column 0
    // and its box in column 1.
    for (const auto &entry : rows) {
        gridLayout_3->addWidget(named(new QLabel(entry.text, algorithmic), entry.labelName), row,
                                0);
        gridLayout_3->addWidget(entry.editor, row, 1);
        ++row;
    }
    algorithmicLayout->addLayout(gridLayout_3);
    algorithmicLayout->addItem(
        new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_tabWidget->setCurrentIndex(0);
}

// Ties each editor to its parameter's table entry and to the object name of its label. The label
// names are plain strings, so a label renamed in buildForm() must be renamed here too. A new
// editor needs an entry here, a line in fillFromOperator() and a slot.
void Interface_ActionKNN::describeEditors() {
    using P = KnnParameters;
    describeParameters(this,
                       {
                           {m_sbK, spec(&P::k), "label_12"},
                           {m_cmbDistanceDefinition, spec(&P::distanceDefinition), "label_10"},
                           {m_pbPK, spec(&P::primaryKey), "label_5"},
                           {m_pbVars, spec(&P::variables), "label"},
                           {m_pbBoolFrom, spec(&P::from), "label_6"},
                           {m_pbBoolTo, spec(&P::to), "label_8"},
                           {m_leMinDist, spec(&P::minDist), "label_9"},
                           {m_sbNCpu, spec(&P::ncpu), "label_7"},
                           {m_sbBlockSize, spec(&P::blockSize), "label_4"},
                           {m_sbSeed, spec(&P::seed), "label_3"},
                           {m_sbM, spec(&P::m), "label_14"},
                           {m_sbMaxNeighbour, spec(&P::maxNeighbour), "label_15"},
                           {m_dsbOptimisticStop, spec(&P::optimisticStop), "label_2"},
                           {m_cmbSearchMethod, spec(&P::searchMethod), "label_16"},
                       });
}

// Runs with m_loading set, as the setters call the slots synchronously. p refers to the operator's
// live parameters, so a slot that wrote during the filling would change what is being read. A
// later call would have to set the flag again first.
void Interface_ActionKNN::fillFromOperator() {
    const KnnParameters &p = m_op->parameters();
    m_pbPK->setText(p.primaryKey);
    m_pbBoolFrom->setText(p.from);
    m_pbBoolTo->setText(p.to);
    // The button shows the list as one text; the list itself stays in the operator.
    m_pbVars->setText(columnListText(p.variables));
    m_sbBlockSize->setValue(p.blockSize);
    m_sbNCpu->setValue(p.ncpu);
    m_cmbDistanceDefinition->setCurrentIndex(p.distanceDefinition);
    m_sbM->setValue(p.m);
    m_sbMaxNeighbour->setValue(p.maxNeighbour);
    m_sbK->setValue(p.k);
    m_dsbOptimisticStop->setValue(p.optimisticStop);
    m_sbSeed->setValue(p.seed);
    m_leMinDist->setText(p.minDist);
    // A method the list does not hold shows as the nearest one, as a box shows its bound.
    const DialogRange &methods = range(&KnnParameters::searchMethod);
    // With a range of 0 to 2 for the three items, a stored 7 shows item 2 while the operator keeps
    // 7. An index past the last item would leave the box with nothing selected. The casts give
    // clamp() a single type.
    m_cmbSearchMethod->setCurrentIndex(
        std::clamp(p.searchMethod, int(methods.minimum), int(methods.maximum)));
}

// Calls the slots directly, since a value shown at its bound since the filling has raised no
// signal that would store it. A k stored as 500 in a box that ends at 100 becomes 100 here. Values
// that already agree are left alone, so a second call changes nothing.
void Interface_ActionKNN::applyEdits() {
    on_sbK_valueChanged(m_sbK->value());
    on_sbNCpu_valueChanged(m_sbNCpu->value());
    on_sbM_valueChanged(m_sbM->value());
    on_sbMaxNeighbour_valueChanged(m_sbMaxNeighbour->value());
    on_dsbOptimisticStop_valueChanged(m_dsbOptimisticStop->value());
    on_sbSeed_valueChanged(m_sbSeed->value());
    on_sbBlockSize_valueChanged(m_sbBlockSize->value());
    on_leMinDist_textChanged(m_leMinDist->text());
    on_cmbSearchMethod_currentIndexChanged(m_cmbSearchMethod->currentIndex());
}

// Does nothing: the widgets take the operator's values only in the constructor.
void Interface_ActionKNN::refresh() {}

// The column slots need no m_loading: filling sets only the buttons' text, which raises no
// clicked().
void Interface_ActionKNN::on_pbPK_clicked() {
    chooseColumn(this, m_op, 0, m_op->parameters().primaryKey, m_pbPK);
}

void Interface_ActionKNN::on_pbBoolFrom_clicked() {
    chooseColumn(this, m_op, 0, m_op->parameters().from, m_pbBoolFrom);
}

void Interface_ActionKNN::on_pbBoolTo_clicked() {
    chooseColumn(this, m_op, 0, m_op->parameters().to, m_pbBoolTo);
}

// The variables are a list of columns, hence the chooser for several.
void Interface_ActionKNN::on_pbVars_clicked() {
    chooseColumns(this, m_op, 0, m_op->parameters().variables, m_pbVars);
}

// This and the other value slots run both on the widget's signal and, for those that applyEdits()
// lists, from there. While m_loading is set the parameter keeps its value.
void Interface_ActionKNN::on_sbK_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters().k, value);
}

void Interface_ActionKNN::on_sbBlockSize_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters().blockSize, value);
}

void Interface_ActionKNN::on_sbNCpu_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters().ncpu, value);
}

void Interface_ActionKNN::on_sbM_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters().m, value);
}

void Interface_ActionKNN::on_sbSeed_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters().seed, value);
}

// The five items' indices, 0 to 4, fit in those bits unchanged.
void Interface_ActionKNN::on_cmbDistanceDefinition_currentIndexChanged(int index) {
    // The parameter keeps the index's low eight bits.
    storeIfChanged(this, m_loading, m_op->parameters().distanceDefinition, index);
}

void Interface_ActionKNN::on_sbMaxNeighbour_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters().maxNeighbour, value);
}

void Interface_ActionKNN::on_dsbOptimisticStop_valueChanged(double value) {
    storeIfChanged(this, m_loading, m_op->parameters().optimisticStop, value);
}

// Raised at every keystroke, so typing "-1" stores "-" on the way.
void Interface_ActionKNN::on_leMinDist_textChanged(const QString &text) {
    storeIfChanged(this, m_loading, m_op->parameters().minDist, text);
}

// Qt raises this only when the index changes: choosing again the item already shown for an
// out-of-range method stores nothing, and applyEdits() is what replaces that value.
void Interface_ActionKNN::on_cmbSearchMethod_currentIndexChanged(int index) {
    storeIfChanged(this, m_loading, m_op->parameters().searchMethod, index);
}
