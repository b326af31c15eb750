// SPDX-License-Identifier: LicenseRef-Koralith
// The DatasetReduction dialog: the form, its filling from the operator, one slot per editor.
#include "reduction/reduction_dialog.h"

#include "plugin/contract/main_ui.h"
#include "plugin/frame/column_choice.h"
#include "plugin/frame/dialog_widgets.h"
#include "plugin/frame/parameter_store.h"
#include "reduction/dataset_reduction.h"

#include <QComboBox>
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

#include <cmath>

namespace {

using Member = ParameterRecord<ReductionParameters>::Member;

// Looks a parameter up by its member pointer, so the form takes ranges and descriptions from the
// table that also serves loading and saving. A range changed there changes the editor too.
const ParameterSpec &spec(Member member) { return reductionParameterTable().spec(member); }

// The dialog's range of the parameter member, from the parameter table.
const DialogRange &range(Member member) { return spec(member).dialog; }

// Puts the label in column 0 and its editor in column 1. Rows are numbered by the caller, so a row
// inserted in a form means renumbering the ones below it.
void addRow(QGridLayout *grid, int row, QLabel *label, QWidget *editor) {
    grid->addWidget(label, row, 0);
    grid->addWidget(editor, row, 1);
}

} // namespace

// Builds the dialog in a fixed order: create the editors, describe them, connect their slots, then
// copy the operator's values in. m_loading starts as true and drops to false only at the end, so
// from then on each change of an editor counts as an edit by the user.
Interface_actionDatasetReduction::Interface_actionDatasetReduction(QWidget *parent,
                                                                   DatasetReduction *op)
    : UpdateClassWidget(parent), m_op(op) {
    buildForm();
    describeEditors();
    // Qt matches slots named on_<object name>_<signal> with the children that exist at this
    // moment, so buildForm() must have run and named them. Renaming an editor or a slot alone
    // breaks the connection without a compile error.
    QMetaObject::connectSlotsByName(this);
    // Filling raises the editors' change signals; the loading flag keeps them from writing back.
    fillFromOperator();
    m_loading = false;
}

// Creates the widgets and layouts only; no operator value is read here. The object names given
// along the way matter: connectSlotsByName() finds the editors by them, and describeEditors()
// refers to the labels by them.
void Interface_actionDatasetReduction::buildForm() {
    setObjectName(QStringLiteral("Interface_actionDatasetReduction"));
    setWindowTitle(tr("Interface_actionDatasetReduction"));

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_tabWidget = named(new QTabWidget(this), "tabWidget");
    outer->addWidget(m_tabWidget);

    // "Standard Parameters": the algorithm, the distance and the dataset's columns.
    auto *tab = named(new QWidget, "tab");
    auto *tabLayout = new QVBoxLayout(tab);
    auto *choices = new QGridLayout;
    m_cmbAlgo = named(new QComboBox(tab), "cmbAlgo");
    // The position of an entry is the value stored in algo: 0 re-groups, 1 is Smart Centers, 2
    // k-means, 3 both. Reordering the entries would change what a choice means, and a new
    // algorithm belongs at the end.
    m_cmbAlgo->addItems({tr("Re-Group Rows n-by-n"), tr("Smart-Centers only"), tr("K-means only"),
                         tr("Smarts-Centers +  K-means")});
    addRow(choices, 0, named(new QLabel(tr("Algorithms:"), tab), "label_11"), m_cmbAlgo);
    m_cmbDistanceDefinition = named(new QComboBox(tab), "cmbDistanceDefinition");
    // Here too the position is the stored value, 0 to 3. The run also accepts 4, which has no
    // entry in this list.
    m_cmbDistanceDefinition->addItems({tr("L2"), tr("L1"), tr("0.9 * L_infinity + 0.1 * L_1"),
                                       tr("0.95 * L_infinty + 0.05 * L_1")});
    addRow(choices, 1, named(new QLabel(tr("Distance definition:"), tab), "label_10"),
           m_cmbDistanceDefinition);
    tabLayout->addLayout(choices);

    auto *groupBox_2 = named(new QGroupBox(tr("Dataset"), tab), "groupBox_2");
    auto *datasetGrid = new QGridLayout(groupBox_2);
    m_pbPK = columnButton(groupBox_2, "pbPK");
    addRow(datasetGrid, 0, named(new QLabel(tr("Primary Key:"), groupBox_2), "label_5"), m_pbPK);
    m_pbVars = columnButton(groupBox_2, "pbVars");
    addRow(datasetGrid, 1, named(new QLabel(tr("Variables:"), groupBox_2), "label"), m_pbVars);
    tabLayout->addWidget(groupBox_2);
    // The expanding spacer takes up the spare height, so the editors stay together at the top of
    // the tab.
    tabLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_tabWidget->addTab(tab, tr("Standard Parameters"));

    // "Algorithmic Parameters": retries, threads, storage, then each family's own settings.
    QWidget *content
        = scrollingTab(m_tabWidget, "tab_2", "scrollArea", tr("Algorithmic Parameters"));
    auto *contentLayout = new QVBoxLayout(content);

    auto *common = new QGridLayout;
    // The bounds come from the parameter table, here 1 to 99. The settings in this grid lie
    // outside both group boxes and stay enabled whatever the algorithm.
    m_sbNRetry = spinBox(content, "sbNRetry", range(&ReductionParameters::nRetry));
    addRow(common, 0, named(new QLabel(tr("Maximum number of global re-try:"), content), "label_2"),
           m_sbNRetry);
    m_sbSeed = spinBox(content, "sbSeed", range(&ReductionParameters::seed));
    addRow(common, 1,
           named(new QLabel(tr("Seed for random number generator"), content), "label_13"),
           m_sbSeed);
    m_sbSmartRetry = spinBox(content, "sbSmartRetry", range(&ReductionParameters::smartRetry));
    addRow(common, 2,
           named(new QLabel(tr("Smart Centers: max. number of retry:"), content), "label_8"),
           m_sbSmartRetry);
    m_sbIteration = spinBox(content, "sbIteration", range(&ReductionParameters::nIter));
    addRow(common, 3,
           named(new QLabel(tr("K-Means: max. number of iterations:"), content), "label_3"),
           m_sbIteration);
    m_sbNCpu = spinBox(content, "sbNCpu", range(&ReductionParameters::ncpu));
    addRow(common, 4, named(new QLabel(tr("Max. Number of threads:"), content), "label_7"),
           m_sbNCpu);
    m_sbBlockSize = spinBox(content, "sbBlockSize", range(&ReductionParameters::blockSize));
    addRow(common, 5, named(new QLabel(tr("Block size (in rows)"), content), "label_4"),
           m_sbBlockSize);
    contentLayout->addLayout(common);

    // This box and gbSMorKM below are kept as members because enableGroupsFor() switches them: one
    // is enabled while the other is greyed out.
    m_gbNbyN = named(new QGroupBox(tr("Re-Group rows N-By-N"), content), "gbNbyN");
    auto *nByNGrid = new QGridLayout(m_gbNbyN);
    // The box starts at 2 although the parameter's default is 1, so a new operator shows 2 while 1
    // is still stored. applyEdits() settles the difference.
    m_sbReductionFactor
        = spinBox(m_gbNbyN, "sbReductionFactor", range(&ReductionParameters::reductionFactor));
    addRow(nByNGrid, 0, named(new QLabel(tr("N="), m_gbNbyN), "label_12"), m_sbReductionFactor);
    m_sbM = spinBox(m_gbNbyN, "sbM", range(&ReductionParameters::m));
    addRow(nByNGrid, 1,
           named(new QLabel(tr("Distance Computation Heuristic: M="), m_gbNbyN), "label_14"),
           m_sbM);
    m_sbMaxNeighbour
        = spinBox(m_gbNbyN, "sbMaxNeighbour", range(&ReductionParameters::maxNeighbour));
    addRow(nByNGrid, 2, named(new QLabel(tr("Max. neighbour size:"), m_gbNbyN), "label_15"),
           m_sbMaxNeighbour);
    contentLayout->addWidget(m_gbNbyN);

    m_gbSMorKM = named(new QGroupBox(tr("Stopping Criteria - Smart-Centers or K-means "), content),
                       "gbSMorKM");
    auto *stopGrid = new QGridLayout(m_gbSMorKM);
    m_sbNewSize = spinBox(m_gbSMorKM, "sbNewSize", range(&ReductionParameters::newSize));
    m_sbNewSize->setMinimumWidth(30);
    addRow(stopGrid, 0,
           named(new QLabel(tr("Max. Number of Rows in reduced dataset:"), m_gbSMorKM), "label_6"),
           m_sbNewSize);
    // A free text field, unlike the spin boxes, so it has no range of its own.
    // on_leMaxDistance_textChanged() decides what a text is worth.
    m_leMaxDistance = named(new QLineEdit(m_gbSMorKM), "leMaxDistance");
    addRow(stopGrid, 1,
           named(new QLabel(tr("Max. distance between an original row and\na cluster center (i.e. "
                               "a new row):"),
                            m_gbSMorKM),
                 "label_9"),
           m_leMaxDistance);
    contentLayout->addWidget(m_gbSMorKM);
    contentLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_tabWidget->setCurrentIndex(0);
}

void Interface_actionDatasetReduction::describeEditors() {
    using P = ReductionParameters;
    // Each entry ties an editor to its table entry and to the object name of its label in
    // buildForm(). The label names are plain strings, so the compiler does not notice one that no
    // longer matches.
    describeParameters(this,
                       {
                           {m_cmbAlgo, spec(&P::algo), "label_11"},
                           {m_cmbDistanceDefinition, spec(&P::distanceDefinition), "label_10"},
                           {m_pbPK, spec(&P::primaryKey), "label_5"},
                           {m_pbVars, spec(&P::variables), "label"},
                           {m_sbNRetry, spec(&P::nRetry), "label_2"},
                           {m_sbSeed, spec(&P::seed), "label_13"},
                           {m_sbSmartRetry, spec(&P::smartRetry), "label_8"},
                           {m_sbIteration, spec(&P::nIter), "label_3"},
                           {m_sbNCpu, spec(&P::ncpu), "label_7"},
                           {m_sbBlockSize, spec(&P::blockSize), "label_4"},
                           {m_sbReductionFactor, spec(&P::reductionFactor), "label_12"},
                           {m_sbM, spec(&P::m), "label_14"},
                           {m_sbMaxNeighbour, spec(&P::maxNeighbour), "label_15"},
                           {m_sbNewSize, spec(&P::newSize), "label_6"},
                           {m_leMaxDistance, spec(&P::maxDistance), "label_9"},
                       });
}

// Copies the operator's values into the editors, with the slots already connected and m_loading
// still true. A spin box clamps what it is given: a stored newSize of 1 shows as 2. Without the
// flag, that 2 would be written back just by opening the dialog.
void Interface_actionDatasetReduction::fillFromOperator() {
    const ReductionParameters &p = m_op->parameters();
    m_pbPK->setText(p.primaryKey);
    m_pbVars->setText(columnListText(p.variables));
    m_sbNewSize->setValue(p.newSize);
    m_sbSeed->setValue(p.seed);
    m_sbIteration->setValue(p.nIter);
    m_sbBlockSize->setValue(p.blockSize);
    m_sbNCpu->setValue(p.ncpu);
    m_sbNRetry->setValue(p.nRetry);
    m_sbSmartRetry->setValue(p.smartRetry);
    m_leMaxDistance->setText(QStringLiteral("%1").arg(p.maxDistance, 0, 'g'));
    // A value without an entry, such as 4, leaves the list with nothing selected. The stored value
    // is kept, as the slot does not write while loading.
    m_cmbDistanceDefinition->setCurrentIndex(p.distanceDefinition);
    m_cmbAlgo->setCurrentIndex(p.algo);
    m_sbM->setValue(p.m);
    m_sbReductionFactor->setValue(p.reductionFactor);
    // Needed explicitly, because on_cmbAlgo_currentIndexChanged() returns early while loading and
    // so does not switch the groups.
    enableGroupsFor(p.algo);
    m_sbMaxNeighbour->setValue(p.maxNeighbour);
}

// Only algorithm 0 enables the N-by-N group. Every other value enables the stopping criteria,
// including one outside 0 to 3 that a loaded element may hold.
void Interface_actionDatasetReduction::enableGroupsFor(int algo) {
    m_gbNbyN->setEnabled(algo == kRegroupNByN);
    m_gbSMorKM->setEnabled(algo != kRegroupNByN);
}

void Interface_actionDatasetReduction::applyEdits() {
    // Calls the slot directly to read the text once more.
    on_leMaxDistance_textChanged();
    // A group size below the box's range never raised a change signal that was stored. With 1
    // stored and 2 shown, this line makes the stored value 2, so the operator runs with the number
    // the user sees.
    storeAlways(this, m_loading, m_op->parameters().reductionFactor, m_sbReductionFactor->value());
}

// Does nothing: the editors are filled once, by the constructor.
void Interface_actionDatasetReduction::refresh() {}

void Interface_actionDatasetReduction::on_pbPK_clicked() {
    // The column is chosen from input pin 0. No loading flag is needed, since filling the form
    // sets the button's text but never clicks it.
    chooseColumn(this, m_op, 0, m_op->parameters().primaryKey, m_pbPK);
}

void Interface_actionDatasetReduction::on_pbVars_clicked() {
    chooseColumns(this, m_op, 0, m_op->parameters().variables, m_pbVars);
}

// Like the other spin box slots, passes m_loading along, because setValue() in fillFromOperator()
// raises this signal too.
void Interface_actionDatasetReduction::on_sbNewSize_valueChanged(int value) {
    storeAlways(this, m_loading, m_op->parameters().newSize, value);
}

// The box goes down to -1, which is a real choice: the run then takes its seed from the clock.
void Interface_actionDatasetReduction::on_sbSeed_valueChanged(int value) {
    storeAlways(this, m_loading, m_op->parameters().seed, value);
}

void Interface_actionDatasetReduction::on_sbIteration_valueChanged(int value) {
    storeAlways(this, m_loading, m_op->parameters().nIter, value);
}

void Interface_actionDatasetReduction::on_sbBlockSize_valueChanged(int value) {
    storeAlways(this, m_loading, m_op->parameters().blockSize, value);
}

void Interface_actionDatasetReduction::on_sbNCpu_valueChanged(int value) {
    storeAlways(this, m_loading, m_op->parameters().ncpu, value);
}

void Interface_actionDatasetReduction::on_sbNRetry_valueChanged(int value) {
    storeAlways(this, m_loading, m_op->parameters().nRetry, value);
}

void Interface_actionDatasetReduction::on_sbSmartRetry_valueChanged(int value) {
    storeAlways(this, m_loading, m_op->parameters().smartRetry, value);
}

// The box starts at 1, the lowest value the run accepts without comment.
void Interface_actionDatasetReduction::on_sbM_valueChanged(int value) {
    storeAlways(this, m_loading, m_op->parameters().m, value);
}

void Interface_actionDatasetReduction::on_leMaxDistance_textChanged() {
    // Text that is not a number gives 0; so do "nan" and "inf", which no run could use.
    bool ok = false;
    double value = m_leMaxDistance->text().toDouble(&ok);
    // The slot runs on every keystroke, so half-typed numbers pass through here: "1e" stores 0
    // until "1e3" makes it 1000. With 0 no row can be nearer than the limit, so Smart Centers then
    // stops only at newSize centres or when every row lies on a centre.
    if (!ok || !std::isfinite(value))
        value = 0;
    // Different texts can give the same number, as "5" and "5.0" do, and applyEdits() comes here
    // without any typing. The value is therefore compared with the stored one first.
    storeIfChanged(this, m_loading, m_op->parameters().maxDistance, value);
}

void Interface_actionDatasetReduction::on_cmbDistanceDefinition_currentIndexChanged(int index) {
    // The list's positions 0 to 3 fit the signed byte that holds this parameter.
    storeAlways(this, m_loading, m_op->parameters().distanceDefinition, index);
}

// Does more than store the value, as the choice also decides which group box is enabled. Choosing
// the algorithm already stored changes nothing and reports nothing.
void Interface_actionDatasetReduction::on_cmbAlgo_currentIndexChanged(int index) {
    unsigned char &algo = m_op->parameters().algo;
    if (m_loading || index == algo)
        return;
    // Stored before propertiesChanged(), so whoever reacts to the signal finds the new algorithm
    // in the operator and the matching group enabled. Positions 0 to 3 fit the unsigned byte.
    algo = static_cast<unsigned char>(index);
    enableGroupsFor(index);
    propertiesChanged();
}

// The box starts at 50 while the run accepts 1 or more, so a loaded value of 10 shows as 50 and
// stays 10 until this slot stores an edit.
void Interface_actionDatasetReduction::on_sbMaxNeighbour_valueChanged(int value) {
    storeAlways(this, m_loading, m_op->parameters().maxNeighbour, value);
}

// Runs on edits only; a size that was merely clamped for display is stored by applyEdits().
void Interface_actionDatasetReduction::on_sbReductionFactor_valueChanged(int value) {
    storeAlways(this, m_loading, m_op->parameters().reductionFactor, value);
}
