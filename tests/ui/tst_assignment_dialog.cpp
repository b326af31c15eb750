// SPDX-License-Identifier: LicenseRef-Koralith
// The AssignmentSolver dialog on a real operator: what it shows, what each edit stores and
// reports, the product-source choice and the stop buttons.
#include "assignment/assignment_dialog.h"
#include "assignment/assignment_solver.h"
#include "tests/ui/dialog_fixture.h"

#include "host/lib/log_sink.h"
#include "host/services/run_driver.h"
#include "host/services/stream_run_binding.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace {

// The boxes of the specified dialog: what each shows for a new operator, its limits and steps.
const ExpectedBox kBoxes[] = {
    {"sbNIter", "3", 3, 99, 1, 0},
    {"sbNIterDiversification", "1", 1, 99, 1, 0},
    {"sbStoppinCriteriaNIterWithoutImprovements", "30", 10, 999999999, 1, 0},
    {"sbHighLevelIteration", "0", 0, 999999999, 1, 0},
    {"sbTabuListSize", "80", 2, 999999999, 1, 0},
    {"dsbRhoStartPercentile", "50.00", 10.0, 99.99, 1.0, 2}, // a percentage
    {"sbSeed", "5", -1, 999999999, 1, 0},
    {"sbNIterMax", "1000", 1, 999999999, 1, 0},
};

// Lets the rows of spinBoxEditStoresOnChange name their parameter as text. The table is filled
// from p on each call, so a second call after an edit returns the new value. A parameter that gets
// a box and a row there needs an entry here too.
int intParameter(const AssignmentParameters &p, const QString &name) {
    const QHash<QString, int> values = {
        {"nIter", p.nIter},
        {"nIterDiversification", p.nIterDiversification},
        {"stoppinCriteriaNIterWithoutImprovements", p.stoppinCriteriaNIterWithoutImprovements},
        {"highLevelIteration", p.highLevelIteration},
        {"tabuListSize", p.tabuListSize},
        {"seed", p.seed},
        {"stopInnerLoop", p.stopInnerLoop},
    };
    // An unknown name gives -12345, which lies below the lowest limit in kBoxes (-1, for the
    // seed). A misspelt row therefore fails its comparison instead of matching a real value by
    // accident.
    return values.value(name, -12345);
}

// Returns a pointer into p rather than a copy, so the caller sees what a slot stores later. An
// unknown name gives a null pointer, and singlePickers dereferences the result without a check, so
// each parameter named in its rows must be in this table. The pointer is good only as long as p
// lives.
QString *textParameter(AssignmentParameters &p, const QString &name) {
    const QHash<QString, QString *> texts = {
        {"primaryKey", &p.primaryKey},
        {"productName", &p.productName},
        {"productMargin", &p.productMargin},
        {"productMinQuantity", &p.productMinQuantity},
        {"productMaxQuantity", &p.productMaxQuantity},
        {"productCategory", &p.productCategory},
        {"categoryName", &p.categoryName},
        {"categoryMaxQuantity", &p.categoryMaxQuantity},
    };
    return texts.value(name);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the test of the same name. The tests edit a widget, or call its slot, then
// compare the parameters in m_op with the number of reports in m_changes. Most counts are totals
// since the dialog was opened, so an extra edit added in the middle of a test shifts the numbers
// after it.
class tst_AssignmentDialog : public DialogFixture<AssignmentSolver> {
    Q_OBJECT

private slots:
    void isTheOperatorsDialog();
    void slotTableInOrder();
    void defaultOperatorShown();
    void texts_data();
    void texts();
    void boxes_data();
    void boxes();
    void spinBoxEditStoresOnChange_data();
    void spinBoxEditStoresOnChange();
    void rhoIsAPercentage();
    void nAdsStoresOnChange();
    void singlePickers_data();
    void singlePickers();
    void productListPicker();
    void productSourceButtonsAlwaysReport();
    void intensificationCheckBox();
    void lagrangianStartCheckBox();
    void outOfRangeValuesStayUntilApplyEdits();
    void applyEditsOnUntouchedDialogReportsNothing();
    void stopButtons_data();
    void stopButtons();
    void stopDoesNotCarryOverToTheNextRun();
    void editorsExplainTheirParameters();
    void screenshots();
};

// Pins down the identity and the fixed geometry of the form. The size is compared before anything
// shows or resizes the dialog, so it is the size the form itself sets.
void tst_AssignmentDialog::isTheOperatorsDialog() {
    // qobject_cast gives null for any other dialog class, so this proves that the operator led to
    // its own dialog and not just to some dialog.
    QVERIFY(qobject_cast<Interface_actionAssignmentSolver *>(m_dialog.get()));
    QCOMPARE(m_dialog->metaObject()->className(), "Interface_actionAssignmentSolver");
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Interface_actionAssignmentSolver"));
    QCOMPARE(m_dialog->size(), QSize(628, 248));
    auto *tabs = widget<QTabWidget>("tabWidget");
    QCOMPARE(tabs->minimumHeight(), 200);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(0), QStringLiteral("General Parameters"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Algorithmic Parameters"));
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("tab"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("tab_2"));

    // Both radio buttons share one exclusive group.
    auto *fromPin1 = widget<QRadioButton>("rbUseNamesFromPin1");
    auto *fromList = widget<QRadioButton>("rbUseNamesFromList");
    // The group is checked for null first: two buttons without a group would both return null and
    // pass the comparison below.
    QVERIFY(fromPin1->group());
    QCOMPARE(fromPin1->group(), fromList->group());
    QVERIFY(fromPin1->group()->exclusive());
}

// The names follow Qt's on_<object>_<signal> pattern, which ties a slot to a widget by its object
// name. Renaming a widget in the form therefore means renaming its slot and its entry here.
// singlePickers also builds slot names from this pattern and calls them as text.
void tst_AssignmentDialog::slotTableInOrder() {
    compareSlotTable({
        "on_leNAds_textChanged(QString)",
        "on_pbPK_clicked()",
        "on_pbProba_clicked()",
        "on_pbProductName_clicked()",
        "on_pbProductMargin_clicked()",
        "on_pbMinQuantity_clicked()",
        "on_pbMaxQuantity_clicked()",
        "on_pbProductCategory_clicked()",
        "on_pbCategoryName_clicked()",
        "on_pbMaxProductInCategory_clicked()",
        "on_sbNIter_valueChanged(int)",
        "on_sbNIterDiversification_valueChanged(int)",
        "on_sbStoppinCriteriaNIterWithoutImprovements_valueChanged(int)",
        "on_sbHighLevelIteration_valueChanged(int)",
        "on_sbTabuListSize_valueChanged(int)",
        "on_dsbRhoStartPercentile_valueChanged(double)",
        "on_sbSeed_valueChanged(int)",
        "on_sbNIterMax_valueChanged(int)",
        "on_cbNoIntensification_clicked(bool)",
        "on_pbStop_clicked()",
        "on_pbStopMinor_clicked()",
        "on_rbUseNamesFromList_clicked()",
        "on_rbUseNamesFromPin1_clicked()",
        "on_cbLagrangianStart_clicked(bool)",
    });
}

// Checks the editors that kBoxes does not cover, as they look for an operator nobody has edited.
// It also fixes which of them are enabled.
void tst_AssignmentDialog::defaultOperatorShown() {
    QCOMPARE(widget<QLineEdit>("leNAds")->text(), QStringLiteral("3"));
    // This box shows the opposite of the stored value: it is checked while intensification is
    // false. cbLagrangianStart below shows its parameter directly.
    QVERIFY(widget<QCheckBox>("cbNoIntensification")->isChecked());
    QVERIFY(!widget<QCheckBox>("cbLagrangianStart")->isChecked());
    QVERIFY(widget<QRadioButton>("rbUseNamesFromList")->isChecked());
    QVERIFY(!widget<QRadioButton>("rbUseNamesFromPin1")->isChecked());

    // Each button shows the column name stored in its parameter, so an empty text means that no
    // column is set. The filled ones are the default names of a new operator.
    const QList<QPair<const char *, QString>> buttons = {
        {"pbPK", ""},
        {"pbProba", ""},
        {"pbProductName", "ProductName"},
        {"pbProductMargin", "Margin"},
        {"pbMinQuantity", "MinQuantity"},
        {"pbMaxQuantity", "MaxQuantity"},
        {"pbProductCategory", ""},
        {"pbCategoryName", "CategoryName"},
        {"pbMaxProductInCategory", "CategoryMaxQuantity"},
    };
    for (const auto &[name, text] : buttons) {
        auto *button = widget<QPushButton>(name);
        QCOMPARE(button->text(), text);
        // The style sheet is compared as plain text, so even the two spaces before the brace
        // count.
        QCOMPARE(button->styleSheet(),
                 QStringLiteral("QPushButton  { background-color: #FFFFFF; }"));
    }

    // What no run reads is shown but cannot be edited.
    for (const char *name : {"label_6", "pbMinQuantity", "label_17", "pbProductCategory",
                             "groupBox3", "cbNoIntensification"})
        QVERIFY2(!widget<QWidget>(name)->isEnabled(), name);
    for (const char *name : {"pbPK", "pbProba", "pbProductName", "pbMaxQuantity", "pbStop",
                             "pbStopMinor", "cbLagrangianStart"})
        QVERIFY2(widget<QWidget>(name)->isEnabled(), name);
    // Filling the widgets while the dialog opens must not count as an edit. Otherwise merely
    // looking at an operator would mark it as changed.
    QCOMPARE(m_changes->count(), 0);
}

// The texts are compared literally, with their spelling and line breaks, so new wording in the
// form needs the same change here. The object name serves as the row's tag as well, which makes a
// failing row name its widget.
void tst_AssignmentDialog::texts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const QList<QPair<const char *, const char *>> rows = {
        {"groupBox_2", "Pin 0: Dataset"},
        {"label_5", "Primary Key:"},
        {"label", "Purchase Probablities:"},
        {"rbUseNamesFromPin1",
         "Use the columns whose names are contained inside the column \"Name of product\" on "
         "pin 1."},
        {"rbUseNamesFromList", "Use the following columns:"},
        {"groupBox", "Pin 1: Problem definition: Products"},
        {"label_3", "Each customer receives either \n0 or X different ads. X=?"},
        {"label_2", "Name of product"},
        {"label_4", "Margin for product"},
        {"label_6", "Min Quantity for product:"},
        {"label_7", "Max Quantity for product:"},
        {"label_17", "Product's category:"},
        {"groupBox3", "Pin 2: Problem definition: Categories"},
        {"label_15", "Name of Category"},
        {"label_16", "Max quantity of assigned products in a category"},
        {"label_8", "update rho (penality) each X iterations. X=?"},
        {"label_9", "nIterDiversification"},
        {"label_10", "stoppinCriteriaNIterWithoutImprovements"},
        {"label_11", "highLevelIteration"},
        {"label_23", "tabuListSize"},
        {"label_12", "rho Start percentile"},
        {"label_13", "Seed for random number generator"},
        {"label_14", "Stop inner loop when a feasible solution is\nfound and after N iterations. "
                     "N=?"},
        {"cbNoIntensification", "No \"intensification phase\""},
        {"pbStopMinor", "Stop Minor Loop Iteration ASAP"},
        {"pbStop", "Stop All Computations ASAP"},
        {"cbLagrangianStart",
         "Start from the Lagrangian relaxation (gives an upper bound and a near-optimal start)"},
    };
    for (const auto &[name, text] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text);
}

// The lookup goes through QWidget because the rows mix labels, group boxes, buttons and check
// boxes; shownText gets the text out of whichever it is. A missing widget ends the row with its
// name before the pointer is used.
void tst_AssignmentDialog::texts() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QWidget *found = m_dialog->findChild<QWidget *>(name);
    QVERIFY2(found, qPrintable(name));
    QCOMPARE(shownText(found), text);
}

// The rows and the comparison in boxes() both take kBoxes, so a new or changed box needs an edit
// in that one table only.
void tst_AssignmentDialog::boxes_data() { addBoxRows(kBoxes); }

void tst_AssignmentDialog::boxes() { compareBoxOfRow(kBoxes); }

// Each value must differ from the default in kBoxes and lie within the limits of its box. A spin
// box sends no signal when its value stays the same, and it clamps what is out of range: 2 for
// sbNIter would become 3, which is already its default, and nothing would be stored.
void tst_AssignmentDialog::spinBoxEditStoresOnChange_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("value");
    QTest::newRow("nIter") << "sbNIter"
                           << "nIter" << 7;
    QTest::newRow("nIterDiversification") << "sbNIterDiversification"
                                          << "nIterDiversification" << 4;
    QTest::newRow("stoppinCriteria") << "sbStoppinCriteriaNIterWithoutImprovements"
                                     << "stoppinCriteriaNIterWithoutImprovements" << 45;
    QTest::newRow("highLevelIteration") << "sbHighLevelIteration"
                                        << "highLevelIteration" << 2;
    QTest::newRow("tabuListSize") << "sbTabuListSize"
                                  << "tabuListSize" << 12;
    QTest::newRow("seed clock") << "sbSeed"
                                << "seed" << -1;
    // The names differ here: the box is sbNIterMax, while the parameter it edits is stopInnerLoop.
    QTest::newRow("stopInnerLoop") << "sbNIterMax"
                                   << "stopInnerLoop" << 250;
}

// The parameter is passed as a function, not as a value, so that it can be read from the operator
// after the edit. Passing the number itself would freeze the state from before it.
void tst_AssignmentDialog::spinBoxEditStoresOnChange() {
    QFETCH(QString, name);
    QFETCH(QString, parameter);
    QFETCH(int, value);
    auto *box = m_dialog->findChild<QSpinBox *>(name);
    QVERIFY(box);
    compareStoresOnChange(box, value, [&] { return intParameter(m_op->parameters, parameter); });
}

void tst_AssignmentDialog::rhoIsAPercentage() {
    auto *rho = widget<QDoubleSpinBox>("dsbRhoStartPercentile");
    rho->setValue(12.5);
    QCOMPARE(m_op->parameters.rhoStartPercentile, 0.125);
    QCOMPARE(m_changes->count(), 1);
    // Sends the signal again with the value already stored. Calling setValue(12.5) would not do,
    // because an unchanged box stays silent and the slot would not run. The count stays at 1, so
    // the slot itself compares the new value with the stored one before it reports.
    QMetaObject::invokeMethod(rho, "valueChanged", Q_ARG(double, 12.5));
    QCOMPARE(m_changes->count(), 1);

    auto *seed = widget<QSpinBox>("sbSeed");
    // The box clamps -5 to its minimum of -1, and the clamped value is the one that gets stored.
    seed->setValue(-5);
    QCOMPARE(seed->value(), -1);
    QCOMPARE(m_op->parameters.seed, -1);
}

// The number of ads is kept as text and not parsed, so a placeholder such as ${ADS} is stored
// exactly as typed. The second signal carries the same text and must not be reported, as with the
// percentage above.
void tst_AssignmentDialog::nAdsStoresOnChange() {
    auto *nAds = widget<QLineEdit>("leNAds");
    nAds->setText(QStringLiteral("${ADS}"));
    QCOMPARE(m_op->parameters.nAds, QStringLiteral("${ADS}"));
    QCOMPARE(m_changes->count(), 1);
    QMetaObject::invokeMethod(nAds, "textChanged", Q_ARG(QString, QStringLiteral("${ADS}")));
    QCOMPARE(m_changes->count(), 1);
}

// The pin column is the input whose columns the picker must offer for that button. The slot is
// called by name from the button's object name, so the button text must match the form exactly.
void tst_AssignmentDialog::singlePickers_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("pin");
    QTest::newRow("primaryKey") << "pbPK"
                                << "primaryKey" << 0;
    QTest::newRow("productName") << "pbProductName"
                                 << "productName" << 1;
    QTest::newRow("productMargin") << "pbProductMargin"
                                   << "productMargin" << 1;
    QTest::newRow("productMinQuantity") << "pbMinQuantity"
                                        << "productMinQuantity" << 1;
    QTest::newRow("productMaxQuantity") << "pbMaxQuantity"
                                        << "productMaxQuantity" << 1;
    QTest::newRow("productCategory") << "pbProductCategory"
                                     << "productCategory" << 1;
    QTest::newRow("categoryName") << "pbCategoryName"
                                  << "categoryName" << 1;
    QTest::newRow("categoryMaxQuantity") << "pbMaxProductInCategory"
                                         << "categoryMaxQuantity" << 1;
}

// Runs each button twice, first with a cancelled picker and then with an answer. Cancelling comes
// first so that the parameter still holds its default, and the final count of 1 shows that only
// the answer was reported.
void tst_AssignmentDialog::singlePickers() {
    QFETCH(QString, button);
    QFETCH(QString, parameter);
    QFETCH(int, pin);
    auto *pushButton = m_dialog->findChild<QPushButton *>(button);
    QVERIFY(pushButton);
    // stored is a reference into the operator and follows what the slot writes, while before is a
    // copy that keeps the old text. Both are needed to show that cancelling changes nothing.
    QString &stored = *textParameter(m_op->parameters, parameter);
    const QString before = stored;

    // Some of these buttons are disabled in the form; the slot itself is what is tested here.
    ScriptedColumnPicker picker;
    picker.cancel();
    // invokeMethod returns false when the dialog has no such slot, so a wrong button name fails
    // here and not in the comparisons that follow.
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(),
                                      qPrintable(QStringLiteral("on_%1_clicked").arg(button))));
    // The size is checked before first() is used, since first() must not be called on an empty
    // list.
    QCOMPARE(picker.requests().size(), 1);
    QCOMPARE(picker.requests().first().pin, pin);
    QCOMPARE(picker.requests().first().multiple, false);
    // The cast gives both sides the same pointer type, as QCOMPARE needs. It checks that the
    // picker was asked about this very operator.
    QCOMPARE(picker.requests().first().op, static_cast<const ActionItem *>(m_op.get()));
    QCOMPARE(stored, before);
    QCOMPARE(pushButton->text(), before);
    QCOMPARE(m_changes->count(), 0);

    picker.answer({QStringLiteral("chosen")});
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(),
                                      qPrintable(QStringLiteral("on_%1_clicked").arg(button))));
    QCOMPARE(stored, QStringLiteral("chosen"));
    QCOMPARE(pushButton->text(), QStringLiteral("chosen"));
    QCOMPARE(m_changes->count(), 1);
}

// The operator keeps the whole list while the button shows a text limited to 50 characters. The
// eight names have 57 characters even without separators, so the list is too long for the button
// and the two cannot be mixed up unnoticed.
void tst_AssignmentDialog::productListPicker() {
    auto *button = widget<QPushButton>("pbProba");
    ScriptedColumnPicker picker;
    const QStringList products
        = {"p_shoes", "p_bags", "p_hats", "p_scarves", "p_gloves", "p_belts", "p_socks", "p_coats"};
    picker.answer(products);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(picker.requests().last().multiple, true);
    QCOMPARE(picker.requests().last().pin, 0);
    QCOMPARE(m_op->parameters.productList, products);
    QCOMPARE(button->text(), stringFromStringList(products, 50));
    QCOMPARE(m_changes->count(), 1);

    picker.cancel();
    QTest::mouseClick(button, Qt::LeftButton);
    // The second request must carry the list stored by the first, so the picker can start from the
    // present choice. Cancelling then leaves both the list and the count as they were.
    QCOMPARE(picker.requests().last().current, products);
    QCOMPARE(m_op->parameters.productList, products);
    QCOMPARE(m_changes->count(), 1);
}

// The slots hang on clicked, which a radio button sends even if it is already checked, and they
// report without comparing. That is why the first click counts although useNameFromList was true
// before.
void tst_AssignmentDialog::productSourceButtonsAlwaysReport() {
    auto *fromList = widget<QRadioButton>("rbUseNamesFromList");
    auto *fromPin1 = widget<QRadioButton>("rbUseNamesFromPin1");
    QTest::mouseClick(fromList, Qt::LeftButton); // already checked: still reported
    QVERIFY(m_op->parameters.useNameFromList);
    QCOMPARE(m_changes->count(), 1);

    QTest::mouseClick(fromPin1, Qt::LeftButton);
    QVERIFY(!m_op->parameters.useNameFromList);
    QVERIFY(fromPin1->isChecked());
    QVERIFY(!fromList->isChecked());
    QCOMPARE(m_changes->count(), 2);

    // Shows the way from the stored value to the buttons. The count is back at 0 after opening,
    // although it stood at 2 before. The buttons are looked up again because fromList and fromPin1
    // were fetched from the dialog opened earlier.
    openFrom(QStringLiteral("<AssignmentSolver useNameFromList='0'/>"));
    QVERIFY(widget<QRadioButton>("rbUseNamesFromPin1")->isChecked());
    QVERIFY(!widget<QRadioButton>("rbUseNamesFromList")->isChecked());
    QCOMPARE(m_changes->count(), 0);
}

// The check box says "No", so its state is inverted in both directions: intensification='1' shows
// it unchecked, and a click to true stores false.
void tst_AssignmentDialog::intensificationCheckBox() {
    openFrom(QStringLiteral("<AssignmentSolver intensification='1'/>"));
    auto *box = widget<QCheckBox>("cbNoIntensification");
    QVERIFY(!box->isChecked());
    // The box is disabled in the form, so the slot is driven directly: no comparison, every
    // click is reported.
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_cbNoIntensification_clicked",
                                      Q_ARG(bool, true)));
    QVERIFY(!m_op->parameters.intensification);
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_cbNoIntensification_clicked",
                                      Q_ARG(bool, true)));
    // Both calls passed true, yet both count. A spin box edit that repeats the stored value would
    // have been dropped.
    QCOMPARE(m_changes->count(), 2);
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_cbNoIntensification_clicked",
                                      Q_ARG(bool, false)));
    QVERIFY(m_op->parameters.intensification);
    QCOMPARE(m_changes->count(), 3);
}

// Unlike the intensification box, this one stores its state as it stands. click() toggles the box
// and sends clicked with the new state, so the two clicks go from true to false and back, with one
// report each.
void tst_AssignmentDialog::lagrangianStartCheckBox() {
    openFrom(QStringLiteral("<AssignmentSolver lagrangianStart='1'/>"));
    auto *box = widget<QCheckBox>("cbLagrangianStart");
    QVERIFY(box->isChecked());
    box->click();
    QVERIFY(!m_op->parameters.lagrangianStart);
    QCOMPARE(m_changes->count(), 1);
    box->click();
    QVERIFY(m_op->parameters.lagrangianStart);
    QCOMPARE(m_changes->count(), 2);
    // Nothing else of the element changes with it.
    QCOMPARE(m_op->parameters.highLevelIteration, AssignmentParameters().highLevelIteration);
}

// Opening an operator with values outside the box limits must not alter it. The boxes can only
// show the nearest allowed value, and the operator takes that value over when applyEdits() runs.
void tst_AssignmentDialog::outOfRangeValuesStayUntilApplyEdits() {
    openFrom(QStringLiteral("<AssignmentSolver nIter='150' tabuListSize='1' "
                            "rhoStartPercentile='0.05' stopInnerLoop='0' nAds='2'/>"));
    // Each box shows its nearest limit: 150 becomes 99, 1 becomes 2, and 0 becomes 1. The fraction
    // 0.05 stands for 5 percent, which is raised to 10.0.
    QCOMPARE(widget<QSpinBox>("sbNIter")->value(), 99);
    QCOMPARE(widget<QSpinBox>("sbTabuListSize")->value(), 2);
    QCOMPARE(widget<QDoubleSpinBox>("dsbRhoStartPercentile")->value(), 10.0);
    QCOMPARE(widget<QSpinBox>("sbNIterMax")->value(), 1);
    QCOMPARE(widget<QLineEdit>("leNAds")->text(), QStringLiteral("2"));
    // The operator still holds the values it was opened with, so the clamping in the boxes was not
    // taken for an edit.
    QCOMPARE(m_op->parameters.nIter, 150);
    QCOMPARE(m_op->parameters.tabuListSize, 1);
    QCOMPARE(m_op->parameters.rhoStartPercentile, 0.05);
    QCOMPARE(m_op->parameters.stopInnerLoop, 0);

    m_dialog->applyEdits();
    QCOMPARE(m_op->parameters.nIter, 99);
    QCOMPARE(m_op->parameters.tabuListSize, 2);
    QCOMPARE(m_op->parameters.rhoStartPercentile, 0.1);
    QCOMPARE(m_op->parameters.stopInnerLoop, 1);
    QCOMPARE(m_op->parameters.nAds, QStringLiteral("2"));
    // One report for each value that changed: nIter, tabuListSize, rhoStartPercentile and
    // stopInnerLoop. nAds equals what its field shows and adds none.
    QCOMPARE(m_changes->count(), 4);
}

void tst_AssignmentDialog::applyEditsOnUntouchedDialogReportsNothing() {
    m_dialog->applyEdits();
    m_dialog->refresh();
    QCOMPARE(m_changes->count(), 0);
    QCOMPARE(m_op->parameters.rhoStartPercentile, 0.5);
}

// clearsAll tells which of the two flags the button has to clear; the other one must stay set.
void tst_AssignmentDialog::stopButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("clearsAll");
    QTest::newRow("all") << "pbStop"
                         << "Stopping ASAP..." << true;
    QTest::newRow("minor") << "pbStopMinor"
                           << "Stopping Minor Loop Iteration ASAP..." << false;
}

void tst_AssignmentDialog::stopButtons() {
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(bool, clearsAll);
    auto *pushButton = m_dialog->findChild<QPushButton *>(button);
    QVERIFY(pushButton);
    m_dialog->show();

    // The operator has one flag for the whole computation and one for the minor loop, and 1 means
    // go on. The references pick the flag this button clears and the one it must leave alone, so
    // one test body serves both rows.
    std::atomic<unsigned char> &cleared = clearsAll ? m_op->continueAll : m_op->continueMinor;
    std::atomic<unsigned char> &kept = clearsAll ? m_op->continueMinor : m_op->continueAll;
    bool clearedBeforeTheBox = false;
    // The flag is read from the closer's callback because the check after the click cannot tell
    // whether it was cleared before or after the message box. Clearing it first matters: otherwise
    // a run would go on until the user dismissed the box.
    ModalBoxCloser closer([&] { clearedBeforeTheBox = cleared.load() == 0; });
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QVERIFY(closer.closed());
    QVERIFY(clearedBeforeTheBox);
    QCOMPARE(closer.title(), QStringLiteral("Assignment Solver..."));
    QCOMPARE(closer.text(), text);
    QCOMPARE(int(cleared.load()), 0);
    QCOMPARE(int(kept.load()), 1);
    // Stopping is a request to a run and not an edit of the operator, so nothing is reported.
    QCOMPARE(m_changes->count(), 0);
}

void tst_AssignmentDialog::stopDoesNotCarryOverToTheNextRun() {
    m_dialog->show();
    {
        // The block ends the closer's life before the run below starts.
        ModalBoxCloser closer;
        QTest::mouseClick(widget<QPushButton>("pbStop"), Qt::LeftButton);
        QVERIFY(closer.closed());
    }
    // Confirms the starting point: without a flag at 0 here, the final check for 1 would prove
    // nothing.
    QCOMPARE(int(m_op->continueAll.load()), 0);

    // A run that starts afterwards sets the flag again (it fails at once: no tables).
    m_op->parameters.productList = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    StreamRunBinding binding;
    RunDriver driver;
    // The run is expected to fail, so its messages go to a sink that drops them. installLogSink
    // returns the previous sink, which must be put back after the run or later tests would log
    // nothing.
    const LogSink previous = installLogSink([](int, const QString &) {});
    driver.run(*m_op, binding);
    installLogSink(previous);
    QCOMPARE(int(m_op->continueAll.load()), 1);
}

// Pairs each editor with the parameter it explains. Both radio buttons edit useNameFromList and
// therefore share it. The stop buttons are left out because they store no parameter.
void tst_AssignmentDialog::editorsExplainTheirParameters() {
    compareEditorParameters(
        {{"pbPK", "primaryKey"},
         {"rbUseNamesFromPin1", "useNameFromList"},
         {"rbUseNamesFromList", "useNameFromList"},
         {"pbProba", "productList"},
         {"leNAds", "nAds"},
         {"pbProductName", "productName"},
         {"pbProductMargin", "productMargin"},
         {"pbMinQuantity", "productMinQuantity"},
         {"pbMaxQuantity", "productMaxQuantity"},
         {"pbProductCategory", "productCategory"},
         {"pbCategoryName", "categoryName"},
         {"pbMaxProductInCategory", "categoryMaxQuantity"},
         {"sbNIter", "nIter"},
         {"sbNIterDiversification", "nIterDiversification"},
         {"sbStoppinCriteriaNIterWithoutImprovements", "stoppinCriteriaNIterWithoutImprovements"},
         {"sbHighLevelIteration", "highLevelIteration"},
         {"sbTabuListSize", "tabuListSize"},
         {"dsbRhoStartPercentile", "rhoStartPercentile"},
         {"sbSeed", "seed"},
         {"sbNIterMax", "stopInnerLoop"},
         {"cbNoIntensification", "intensification"},
         {"cbLagrangianStart", "lagrangianStart"}});
    QVERIFY(saveTooltipScreenshot(widget<QLineEdit>("leNAds"),
                                  QStringLiteral("assignment_tooltip_nAds")));
}

// The parameters are set straight on the operator and the dialog is then opened again, so the
// pictures show filled buttons without going through a picker. The operator is moved into open(),
// and from then on the test uses only the dialog.
void tst_AssignmentDialog::screenshots() {
    m_op->parameters.primaryKey = QStringLiteral("customer");
    m_op->parameters.productList
        = {QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")};
    open(std::move(m_op));
    m_dialog->resize(680, 600); // large enough to show each tab whole
    QVERIFY(saveScreenshot(m_dialog.get(), QStringLiteral("assignment_dialog_general")));
    // Only the current tab is visible, so the second one has to be selected before its picture is
    // taken.
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    QVERIFY(saveScreenshot(m_dialog.get(), QStringLiteral("assignment_dialog_algorithmic")));
}

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_AssignmentDialog)
#include "tst_assignment_dialog.moc"
