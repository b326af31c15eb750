// SPDX-License-Identifier: LicenseRef-Koralith
// The AssignmentSolver dialog: the form, its filling from the operator, one slot per editor and
// the stop buttons.
#include "assignment/assignment_dialog.h"

#include "assignment/assignment_solver.h"
#include "plugin/contract/main_ui.h"
#include "plugin/frame/column_choice.h"
#include "plugin/frame/dialog_widgets.h"
#include "plugin/frame/parameter_store.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

using Member = ParameterRecord<AssignmentParameters>::Member;

// Looks the record up by member pointer instead of by name, so a member that is renamed or removed
// breaks the build here and not the lookup at run time.
const ParameterSpec &spec(Member member) { return assignmentParameterTable().spec(member); }

// The dialog's range of the parameter member, from the parameter table.
const DialogRange &range(Member member) { return spec(member).dialog; }

} // namespace

// The order of the steps matters. The widgets must exist and carry their object names before
// connectSlotsByName() runs, since it pairs each on_NAME_SIGNAL slot with the child called NAME.
// Filling comes after connecting, so the text and spin box slots do fire then, and m_loading, true
// from the start, holds them back. The radio buttons are set last because fillFromOperator()
// leaves them out.
Interface_actionAssignmentSolver::Interface_actionAssignmentSolver(QWidget *parent,
                                                                   AssignmentSolver *op)
    : UpdateClassWidget(parent), m_op(op), m_productSource(std::make_unique<QButtonGroup>()) {
    m_productSource->setExclusive(true);
    buildForm();
    describeEditors();
    QMetaObject::connectSlotsByName(this);
    // Filling raises the editors' change signals; the loading flag keeps them from writing back.
    fillFromOperator();
    // The buttons join the group before one of them is checked. setChecked() raises toggled() but
    // not clicked(), and the radio slots listen to clicked() only, so this choice neither writes
    // useNameFromList nor reports a change.
    m_productSource->addButton(m_rbUseNamesFromPin1);
    m_productSource->addButton(m_rbUseNamesFromList);
    if (m_op->parameters.useNameFromList)
        m_rbUseNamesFromList->setChecked(true);
    else
        m_rbUseNamesFromPin1->setChecked(true);
    // From here on the slots that go through storeIfChanged() write to the operator. Clearing the
    // flag before fillFromOperator() would let a value that a box has cut to its range overwrite
    // the stored one merely because the dialog was opened.
    m_loading = false;
}

// Defaulted here and not in the header, because the unique_ptr needs the complete QButtonGroup
// type to delete it and the header only declares the class.
Interface_actionAssignmentSolver::~Interface_actionAssignmentSolver() = default;

// Creates every widget but puts no operator values in. The object names given here and in the two
// tab builders are part of the wiring: if "pbPK" were renamed without on_pbPK_clicked(), the
// program would still compile, but the button would do nothing when clicked.
void Interface_actionAssignmentSolver::buildForm() {
    setObjectName(QStringLiteral("Interface_actionAssignmentSolver"));
    setWindowTitle(tr("Interface_actionAssignmentSolver"));
    resize(628, 248);

    auto *horizontalLayout = named(new QHBoxLayout(this), "horizontalLayout");
    horizontalLayout->setSpacing(6);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_tabWidget = named(new QTabWidget(this), "tabWidget");
    m_tabWidget->setMinimumHeight(200);
    horizontalLayout->addWidget(m_tabWidget);

    // The tab pages are built without a parent, and addTab() hands them to the tab widget. That
    // also makes their editors descendants of the dialog, which connectSlotsByName() needs in
    // order to find them.
    m_tabWidget->addTab(buildGeneralTab(), tr("General Parameters"));
    m_tabWidget->addTab(buildAlgorithmicTab(), tr("Algorithmic Parameters"));
    m_tabWidget->setCurrentIndex(0);
}

// Returns a page without a parent, which the caller must place in the tab widget. The widgets go
// on content, the inner widget from scrollingPage(), and not on the page itself. One group box is
// stacked for each input pin.
QWidget *Interface_actionAssignmentSolver::buildGeneralTab() {
    auto *tab = named(new QWidget, "tab");
    QWidget *content = scrollingPage(tab);
    auto *stack = new QVBoxLayout(content);

    // Pin 0: the customers' key and their purchase probabilities.
    auto *groupBox_2 = named(new QGroupBox(tr("Pin 0: Dataset"), content), "groupBox_2");
    auto *datasetGrid = new QGridLayout(groupBox_2);
    datasetGrid->addWidget(named(new QLabel(tr("Primary Key:"), groupBox_2), "label_5"), 0, 0);
    m_pbPK = columnButton(groupBox_2, "pbPK");
    datasetGrid->addWidget(m_pbPK, 0, 1);
    // Spans both grid columns, as it heads the two radio buttons below it: row 2 takes the product
    // names from pin 1, row 3 the list chosen with the button beside it.
    datasetGrid->addWidget(named(new QLabel(tr("Purchase Probablities:"), groupBox_2), "label"), 1,
                           0, 1, 2);
    m_rbUseNamesFromPin1 = named(
        new QRadioButton(tr("Use the columns whose names are contained inside the column \"Name "
                            "of product\" on pin 1."),
                         groupBox_2),
        "rbUseNamesFromPin1");
    datasetGrid->addWidget(m_rbUseNamesFromPin1, 2, 0, 1, 2);
    m_rbUseNamesFromList = named(new QRadioButton(tr("Use the following columns:"), groupBox_2),
                                 "rbUseNamesFromList");
    datasetGrid->addWidget(m_rbUseNamesFromList, 3, 0);
    m_pbProba = columnButton(groupBox_2, "pbProba");
    datasetGrid->addWidget(m_pbProba, 3, 1);
    stack->addWidget(groupBox_2);

    // Pin 1: the products.
    auto *groupBox
        = named(new QGroupBox(tr("Pin 1: Problem definition: Products"), content), "groupBox");
    auto *productGrid = new QGridLayout(groupBox);
    productGrid->addWidget(
        named(new QLabel(tr("Each customer receives either \n0 or X different ads. X=?"), groupBox),
              "label_3"),
        0, 0);
    // A line edit and not a spin box, because the number of ads may hold host variables such as
    // ${NAME} and is parsed only at run start.
    m_leNAds = named(new QLineEdit(groupBox), "leNAds");
    productGrid->addWidget(m_leNAds, 0, 1);
    // Each entry holds the address of the member that is to receive its button, so the loop below
    // both creates the button and sets the member. The members are null until then, so nothing may
    // use them before the loop has run. The rows start at 2; row 0 holds the number of ads.
    const struct {
        int row;
        const char *labelName;
        QString text;
        const char *buttonName;
        QPushButton **button;
        bool enabled;
    } productRows[] = {
        {2, "label_2", tr("Name of product"), "pbProductName", &m_pbProductName, true},
        {3, "label_4", tr("Margin for product"), "pbProductMargin", &m_pbProductMargin, true},
        // Minimum quantities and categories are kept and saved, but no run reads them.
        {4, "label_6", tr("Min Quantity for product:"), "pbMinQuantity", &m_pbMinQuantity, false},
        {5, "label_7", tr("Max Quantity for product:"), "pbMaxQuantity", &m_pbMaxQuantity, true},
        {6, "label_17", tr("Product's category:"), "pbProductCategory", &m_pbProductCategory,
         false},
    };
    for (const auto &entry : productRows) {
        auto *label = named(new QLabel(entry.text, groupBox), entry.labelName);
        *entry.button = columnButton(groupBox, entry.buttonName);
        // The label is greyed together with its button. A disabled button still gets its text in
        // fillFromOperator(), so a loaded column name stays visible although the user can't change
        // it.
        label->setEnabled(entry.enabled);
        (*entry.button)->setEnabled(entry.enabled);
        productGrid->addWidget(label, entry.row, 0);
        productGrid->addWidget(*entry.button, entry.row, 1);
    }
    stack->addWidget(groupBox);

    // Pin 2: category limits, shown for completeness; no run reads them.
    auto *groupBox3
        = named(new QGroupBox(tr("Pin 2: Problem definition: Categories"), content), "groupBox3");
    auto *categoryGrid = new QGridLayout(groupBox3);
    categoryGrid->addWidget(named(new QLabel(tr("Name of Category"), groupBox3), "label_15"), 0, 0);
    m_pbCategoryName = columnButton(groupBox3, "pbCategoryName");
    categoryGrid->addWidget(m_pbCategoryName, 0, 1);
    categoryGrid->addWidget(
        named(new QLabel(tr("Max quantity of assigned products in a category"), groupBox3),
              "label_16"),
        1, 0);
    m_pbMaxProductInCategory = columnButton(groupBox3, "pbMaxProductInCategory");
    categoryGrid->addWidget(m_pbMaxProductInCategory, 1, 1);
    // Disabling the box disables everything in it, so the two buttons need no call of their own.
    // They still show the loaded names.
    groupBox3->setEnabled(false);
    stack->addWidget(groupBox3);

    // The expanding spacer takes up the spare height, which keeps the group boxes together at the
    // top of a tall panel.
    stack->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return tab;
}

// Creates the editors first, then lays them out from a table of label and editor pairs, and last
// adds the check boxes and stop buttons. Like the general tab, the page has no parent until
// addTab() takes it.
QWidget *Interface_actionAssignmentSolver::buildAlgorithmicTab() {
    auto *tab = named(new QWidget, "tab_2");
    QWidget *content = scrollingPage(tab);
    auto *stack = new QVBoxLayout(content);
    // Belongs to no widget until stack->addLayout() at the end, so the widgets get content as
    // their parent explicitly.
    auto *grid = new QGridLayout;

    // The limits come from the parameter table, and the dialog's range can be narrower than what a
    // run accepts. nIter is 3 to 99 here while a run takes 1 or more, so a stored 1 is shown as 3.
    m_sbNIter = spinBox(content, "sbNIter", range(&AssignmentParameters::nIter));
    m_sbNIterDiversification = spinBox(content, "sbNIterDiversification",
                                       range(&AssignmentParameters::nIterDiversification));
    m_sbStoppinCriteriaNIterWithoutImprovements
        = spinBox(content, "sbStoppinCriteriaNIterWithoutImprovements",
                  range(&AssignmentParameters::stoppinCriteriaNIterWithoutImprovements));
    m_sbHighLevelIteration = spinBox(content, "sbHighLevelIteration",
                                     range(&AssignmentParameters::highLevelIteration));
    m_sbTabuListSize
        = spinBox(content, "sbTabuListSize", range(&AssignmentParameters::tabuListSize));
    m_dsbRhoStartPercentile = doubleSpinBox(content, "dsbRhoStartPercentile",
                                            range(&AssignmentParameters::rhoStartPercentile));
    m_sbSeed = spinBox(content, "sbSeed", range(&AssignmentParameters::seed));
    // This box edits stopInnerLoop; only the widget and its slot carry the name sbNIterMax.
    m_sbNIterMax = spinBox(content, "sbNIterMax", range(&AssignmentParameters::stopInnerLoop));

    // Copies the editor pointers, so it must come after all the boxes have been created; an entry
    // made earlier would hold null.
    const struct {
        const char *labelName;
        QString text;
        QWidget *editor;
    } rows[] = {
        {"label_8", tr("update rho (penality) each X iterations. X=?"), m_sbNIter},
        {"label_9", tr("nIterDiversification"), m_sbNIterDiversification},
        {"label_10", tr("stoppinCriteriaNIterWithoutImprovements"),
         m_sbStoppinCriteriaNIterWithoutImprovements},
        {"label_11", tr("highLevelIteration"), m_sbHighLevelIteration},
        {"label_23", tr("tabuListSize"), m_sbTabuListSize},
        {"label_12", tr("rho Start percentile"), m_dsbRhoStartPercentile},
        {"label_13", tr("Seed for random number generator"), m_sbSeed},
        {"label_14",
         tr("Stop inner loop when a feasible solution is\nfound and after N iterations. "
            "N=?"),
         m_sbNIterMax},
    };
    // The eight entries fill rows 0 to 7, and the widgets after the loop use the fixed rows 8, 9
    // and 10. Another entry would take row 8 and overlap them unless those numbers are moved too.
    int row = 0;
    for (const auto &entry : rows) {
        grid->addWidget(named(new QLabel(entry.text, content), entry.labelName), row, 0);
        grid->addWidget(entry.editor, row, 1);
        ++row;
    }

    m_cbNoIntensification
        = named(new QCheckBox(tr("No \"intensification phase\""), content), "cbNoIntensification");
    // Disabled, so the box only displays the operator's setting and the user can't switch it.
    m_cbNoIntensification->setEnabled(false);
    grid->addWidget(m_cbNoIntensification, 8, 0);
    // Neither stop button is kept in a member. They are reached only through their object names,
    // which tie them to on_pbStopMinor_clicked() and on_pbStop_clicked().
    grid->addWidget(
        named(new QPushButton(tr("Stop Minor Loop Iteration ASAP"), content), "pbStopMinor"), 8, 1);
    grid->addWidget(named(new QPushButton(tr("Stop All Computations ASAP"), content), "pbStop"), 9,
                    1);
    m_cbLagrangianStart = named(new QCheckBox(tr("Start from the Lagrangian relaxation (gives an "
                                                 "upper bound and a near-optimal start)"),
                                              content),
                                "cbLagrangianStart");
    grid->addWidget(m_cbLagrangianStart, 10, 0, 1, 2);
    stack->addLayout(grid);
    stack->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return tab;
}

// Pairs each editor with its table record and with the object name of its label, so the names here
// must match those given in the tab builders. The radio buttons and check boxes carry their own
// text and pass nullptr. Both radio buttons share the record of useNameFromList, since they are
// the two states of one flag. Must run after buildForm(), while the editor pointers are set.
void Interface_actionAssignmentSolver::describeEditors() {
    using P = AssignmentParameters;
    describeParameters(this,
                       {
                           {m_pbPK, spec(&P::primaryKey), "label_5"},
                           {m_rbUseNamesFromPin1, spec(&P::useNameFromList), nullptr},
                           {m_rbUseNamesFromList, spec(&P::useNameFromList), nullptr},
                           {m_pbProba, spec(&P::productList), "label"},
                           {m_leNAds, spec(&P::nAds), "label_3"},
                           {m_pbProductName, spec(&P::productName), "label_2"},
                           {m_pbProductMargin, spec(&P::productMargin), "label_4"},
                           {m_pbMinQuantity, spec(&P::productMinQuantity), "label_6"},
                           {m_pbMaxQuantity, spec(&P::productMaxQuantity), "label_7"},
                           {m_pbProductCategory, spec(&P::productCategory), "label_17"},
                           {m_pbCategoryName, spec(&P::categoryName), "label_15"},
                           {m_pbMaxProductInCategory, spec(&P::categoryMaxQuantity), "label_16"},
                           {m_sbNIter, spec(&P::nIter), "label_8"},
                           {m_sbNIterDiversification, spec(&P::nIterDiversification), "label_9"},
                           {m_sbStoppinCriteriaNIterWithoutImprovements,
                            spec(&P::stoppinCriteriaNIterWithoutImprovements), "label_10"},
                           {m_sbHighLevelIteration, spec(&P::highLevelIteration), "label_11"},
                           {m_sbTabuListSize, spec(&P::tabuListSize), "label_23"},
                           {m_dsbRhoStartPercentile, spec(&P::rhoStartPercentile), "label_12"},
                           {m_sbSeed, spec(&P::seed), "label_13"},
                           {m_sbNIterMax, spec(&P::stopInnerLoop), "label_14"},
                           {m_cbNoIntensification, spec(&P::intensification), nullptr},
                           {m_cbLagrangianStart, spec(&P::lagrangianStart), nullptr},
                       });
}

// Copies the operator's parameters into the widgets; the column buttons show the chosen column as
// their text. It relies on m_loading being true, because setText() and setValue() raise the same
// signals as a user's edit. useNameFromList is not handled here but in the constructor.
void Interface_actionAssignmentSolver::fillFromOperator() {
    const AssignmentParameters &p = m_op->parameters;
    m_pbPK->setText(p.primaryKey);
    m_pbProba->setText(columnListText(p.productList));
    m_leNAds->setText(p.nAds);
    m_pbProductName->setText(p.productName);
    m_pbProductMargin->setText(p.productMargin);
    m_pbMinQuantity->setText(p.productMinQuantity);
    m_pbMaxQuantity->setText(p.productMaxQuantity);
    m_pbProductCategory->setText(p.productCategory);
    m_pbCategoryName->setText(p.categoryName);
    m_pbMaxProductInCategory->setText(p.categoryMaxQuantity);
    m_sbNIter->setValue(p.nIter);
    m_sbNIterDiversification->setValue(p.nIterDiversification);
    m_sbStoppinCriteriaNIterWithoutImprovements->setValue(
        p.stoppinCriteriaNIterWithoutImprovements);
    m_sbHighLevelIteration->setValue(p.highLevelIteration);
    m_sbTabuListSize->setValue(p.tabuListSize);
    // Turns the stored fraction into the percentage shown: 0.5 times the scale of 100 gives 50.
    // The box spans 10 to 99.99, so a stored 0.05 comes to 5 and is shown as 10.
    m_dsbRhoStartPercentile->setValue(p.rhoStartPercentile
                                      * range(&AssignmentParameters::rhoStartPercentile).scale);
    m_sbSeed->setValue(p.seed);
    m_sbNIterMax->setValue(p.stopInnerLoop);
    // The box is worded as a negative, so it is checked when intensification is off;
    // on_cbNoIntensification_clicked() inverts it again.
    m_cbNoIntensification->setChecked(!p.intensification);
    m_cbLagrangianStart->setChecked(p.lagrangianStart);
}

// Calls the slots directly with what the boxes show, which also catches values that were cut to a
// box's range while loading: a stored nIter of 1, shown as 3, becomes 3 here. Columns, radio
// buttons and check boxes are left out, since their own slots store them on each click. A new spin
// box needs a line here as well.
void Interface_actionAssignmentSolver::applyEdits() {
    on_leNAds_textChanged(m_leNAds->text());
    on_sbNIter_valueChanged(m_sbNIter->value());
    on_sbNIterDiversification_valueChanged(m_sbNIterDiversification->value());
    on_sbStoppinCriteriaNIterWithoutImprovements_valueChanged(
        m_sbStoppinCriteriaNIterWithoutImprovements->value());
    on_sbHighLevelIteration_valueChanged(m_sbHighLevelIteration->value());
    on_sbTabuListSize_valueChanged(m_sbTabuListSize->value());
    on_dsbRhoStartPercentile_valueChanged(m_dsbRhoStartPercentile->value());
    on_sbSeed_valueChanged(m_sbSeed->value());
    on_sbNIterMax_valueChanged(m_sbNIterMax->value());
}

// Does nothing; the form is filled once, in the constructor.
void Interface_actionAssignmentSolver::refresh() {}

// Runs at every keystroke and keeps the text as typed, so half-entered text is stored too. Nothing
// is parsed here, because the text may hold host variables.
void Interface_actionAssignmentSolver::on_leNAds_textChanged(const QString &text) {
    storeIfChanged(this, m_loading, m_op->parameters.nAds, text);
}

// The number passed is the pin whose columns are offered: 0 for the customers, 1 for the products.
// The parameter and the button go together so that the stored name and the text shown stay the
// same. No loading check is needed, as filling the form raises no clicked().
void Interface_actionAssignmentSolver::on_pbPK_clicked() {
    chooseColumn(this, m_op, 0, m_op->parameters.primaryKey, m_pbPK);
}

// The several-column form of the same choice, for the probability columns. The slot itself does
// not switch useNameFromList, so a list can be chosen while the names from pin 1 are still
// selected.
void Interface_actionAssignmentSolver::on_pbProba_clicked() {
    chooseColumns(this, m_op, 0, m_op->parameters.productList, m_pbProba);
}

void Interface_actionAssignmentSolver::on_pbProductName_clicked() {
    chooseColumn(this, m_op, 1, m_op->parameters.productName, m_pbProductName);
}

void Interface_actionAssignmentSolver::on_pbProductMargin_clicked() {
    chooseColumn(this, m_op, 1, m_op->parameters.productMargin, m_pbProductMargin);
}

void Interface_actionAssignmentSolver::on_pbMinQuantity_clicked() {
    chooseColumn(this, m_op, 1, m_op->parameters.productMinQuantity, m_pbMinQuantity);
}

void Interface_actionAssignmentSolver::on_pbMaxQuantity_clicked() {
    chooseColumn(this, m_op, 1, m_op->parameters.productMaxQuantity, m_pbMaxQuantity);
}

void Interface_actionAssignmentSolver::on_pbProductCategory_clicked() {
    chooseColumn(this, m_op, 1, m_op->parameters.productCategory, m_pbProductCategory);
}

void Interface_actionAssignmentSolver::on_pbCategoryName_clicked() {
    chooseColumn(this, m_op, 1, m_op->parameters.categoryName, m_pbCategoryName);
}

void Interface_actionAssignmentSolver::on_pbMaxProductInCategory_clicked() {
    chooseColumn(this, m_op, 1, m_op->parameters.categoryMaxQuantity, m_pbMaxProductInCategory);
}

// The pattern of all the spin box slots: valueChanged() comes from typing, from the arrows and
// from setValue(), so m_loading is passed along to tell filling from editing.
void Interface_actionAssignmentSolver::on_sbNIter_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters.nIter, value);
}

void Interface_actionAssignmentSolver::on_sbNIterDiversification_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters.nIterDiversification, value);
}

void Interface_actionAssignmentSolver::on_sbStoppinCriteriaNIterWithoutImprovements_valueChanged(
    int value) {
    storeIfChanged(this, m_loading, m_op->parameters.stoppinCriteriaNIterWithoutImprovements,
                   value);
}

void Interface_actionAssignmentSolver::on_sbHighLevelIteration_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters.highLevelIteration, value);
}

void Interface_actionAssignmentSolver::on_sbTabuListSize_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters.tabuListSize, value);
}

// The inverse of the scaling in fillFromOperator(): 50 times 1/100 stores 0.5. A stored 1 is shown
// as 99.99, the box's upper bound, and so becomes 0.9999 once applyEdits() runs. Both directions
// take the scale from the table and must keep doing so together.
void Interface_actionAssignmentSolver::on_dsbRhoStartPercentile_valueChanged(double value) {
    // The box shows a percentage; the operator keeps a fraction.
    storeIfChanged(this, m_loading, m_op->parameters.rhoStartPercentile,
                   value * (1 / range(&AssignmentParameters::rhoStartPercentile).scale));
}

void Interface_actionAssignmentSolver::on_sbSeed_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters.seed, value);
}

// Stores into stopInnerLoop, the parameter this box was given its range and its value from.
void Interface_actionAssignmentSolver::on_sbNIterMax_valueChanged(int value) {
    storeIfChanged(this, m_loading, m_op->parameters.stopInnerLoop, value);
}

// Stores the opposite of the check mark, as the box says "No". It listens to clicked(), which
// setChecked() doesn't raise, so it can write without consulting m_loading.
void Interface_actionAssignmentSolver::on_cbNoIntensification_clicked(bool checked) {
    m_op->parameters.intensification = !checked;
    propertiesChanged();
}

void Interface_actionAssignmentSolver::on_cbLagrangianStart_clicked(bool checked) {
    m_op->parameters.lagrangianStart = checked;
    propertiesChanged();
}

// Only asks the search to stop; no parameter changes, so propertiesChanged() is not called.
void Interface_actionAssignmentSolver::on_pbStop_clicked() {
    // The flag is cleared before the box opens, so the search stops while the box is shown.
    m_op->continueAll.store(0);
    showStopping(tr("Stopping ASAP..."));
}

// Clears only continueMinor and leaves continueAll as it is, so this asks for the end of the minor
// loop and not of the whole computation. As in on_pbStop_clicked(), the flag must be cleared
// before the modal box opens.
void Interface_actionAssignmentSolver::on_pbStopMinor_clicked() {
    m_op->continueMinor.store(0);
    showStopping(tr("Stopping Minor Loop Iteration ASAP..."));
}

// Blocks its caller until the user presses OK. The box tells that the request was made; it neither
// waits for the search nor shows that it has ended.
void Interface_actionAssignmentSolver::showStopping(const QString &text) {
    QMessageBox::information(this, tr("Assignment Solver..."), text, QMessageBox::Ok);
}

// clicked() also comes when the button is already selected, so a change is reported even if the
// flag keeps its value.
void Interface_actionAssignmentSolver::on_rbUseNamesFromList_clicked() {
    m_op->parameters.useNameFromList = true;
    propertiesChanged();
}

void Interface_actionAssignmentSolver::on_rbUseNamesFromPin1_clicked() {
    m_op->parameters.useNameFromList = false;
    propertiesChanged();
}
