// SPDX-License-Identifier: LicenseRef-Koralith
// The DatasetReduction dialog on a real operator: what it shows, what each edit stores and
// reports, and how the algorithm choice switches the two groups of settings.
#include "reduction/dataset_reduction.h"
#include "reduction/reduction_dialog.h"
#include "tests/ui/dialog_fixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace {

// The boxes of the specified dialog: what each shows for a new operator, its limits and steps.
const ExpectedBox kBoxes[] = {
    {"sbNRetry", "1", 1, 99, 1, 0},
    {"sbSeed", "0", -1, 999999999, 1, 0},
    {"sbSmartRetry", "1", 1, 999999999, 1, 0},
    {"sbIteration", "50", 1, 999999999, 1, 0},
    {"sbNCpu", "-1", -1, 99, 1, 0},
    {"sbBlockSize", "125000", 10000, 999999999, 1000, 0},
    {"sbReductionFactor", "2", 2, 126, 1, 0}, // the default 1 is below the box's range
    {"sbM", "10", 1, 999999999, 1, 0},
    {"sbMaxNeighbour", "300", 50, 999999999, 1, 0},
    {"sbNewSize", "300000", 2, 999999999, 1, 0},
};

// Lets the data-driven edit test name a parameter as text and compare it in one line. The table is
// rebuilt from p at each call, so it holds the values of that moment.
int intParameter(const ReductionParameters &p, const QString &name) {
    const QHash<QString, int> values = {
        {"newSize", p.newSize},
        {"nIter", p.nIter},
        {"seed", p.seed},
        {"blockSize", p.blockSize},
        {"ncpu", p.ncpu},
        {"nRetry", p.nRetry},
        {"smartRetry", p.smartRetry},
        {"m", p.m},
        {"reductionFactor", p.reductionFactor},
        {"maxNeighbour", p.maxNeighbour},
        {"distanceDefinition", p.distanceDefinition},
    };
    // An unknown name yields -12345, which differs from every value in
    // editsStoreOnEverySignal_data, so a misspelled parameter fails the comparison instead of
    // matching a plausible number such as 0.
    return values.value(name, -12345);
}

} // namespace

// The tests work on the fixture's operator m_op, its dialog m_dialog and the change counter
// m_changes. They count on a fresh set for each data row: editsStoreOnEverySignal expects exactly
// 1 after its first edit, whichever row ran before it.
class tst_ReductionDialog : public DialogFixture<DatasetReduction> {
    Q_OBJECT

private slots:
    void isTheOperatorsDialog();
    void slotTableInOrder();
    void defaultOperatorShown();
    void labels_data();
    void labels();
    void boxes_data();
    void boxes();
    void editsStoreOnEverySignal_data();
    void editsStoreOnEverySignal();
    void maxDistanceStoresOnChange_data();
    void maxDistanceStoresOnChange();
    void algoSwitchesGroups();
    void pickers();
    void outOfRangeValuesStayUntilEdited();
    void editorsExplainTheirParameters();
    void screenshots();
};

// The cast would also accept a subclass, so the class name is compared as well. Object names are
// checked because the other tests find their widgets by them.
void tst_ReductionDialog::isTheOperatorsDialog() {
    QVERIFY(qobject_cast<Interface_actionDatasetReduction *>(m_dialog.get()));
    QCOMPARE(m_dialog->metaObject()->className(), "Interface_actionDatasetReduction");
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Interface_actionDatasetReduction"));
    auto *tabs = widget<QTabWidget>("tabWidget");
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Standard Parameters"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Algorithmic Parameters"));
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("tab"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("tab_2"));
    // findChild searches the whole subtree, so the scroll area may sit at any depth, but it has to
    // be under the second tab.
    QVERIFY(tabs->widget(1)->findChild<QWidget *>(QStringLiteral("scrollArea")));
}

// The names follow the on_object_signal pattern that Qt's connectSlotsByName matches against
// object names, so renaming a widget means renaming its slot too. Order counts here as well as
// presence.
void tst_ReductionDialog::slotTableInOrder() {
    compareSlotTable({
        "on_pbPK_clicked()",
        "on_pbVars_clicked()",
        "on_sbNewSize_valueChanged(int)",
        "on_sbSeed_valueChanged(int)",
        "on_sbIteration_valueChanged(int)",
        "on_sbBlockSize_valueChanged(int)",
        "on_sbNCpu_valueChanged(int)",
        "on_sbNRetry_valueChanged(int)",
        "on_sbSmartRetry_valueChanged(int)",
        "on_sbM_valueChanged(int)",
        "on_leMaxDistance_textChanged()",
        "on_cmbDistanceDefinition_currentIndexChanged(int)",
        "on_cmbAlgo_currentIndexChanged(int)",
        "on_sbMaxNeighbour_valueChanged(int)",
        "on_sbReductionFactor_valueChanged(int)",
    });
}

void tst_ReductionDialog::defaultOperatorShown() {
    QCOMPARE(widget<QComboBox>("cmbAlgo")->currentText(), QStringLiteral("Re-Group Rows n-by-n"));
    QCOMPARE(widget<QComboBox>("cmbDistanceDefinition")->currentText(), QStringLiteral("L2"));
    QCOMPARE(widget<QLineEdit>("leMaxDistance")->text(), QStringLiteral("0.01"));
    // A new operator has algorithm 0, the n-by-n regrouping, so its group is open and the
    // clustering group is greyed out.
    QVERIFY(widget<QGroupBox>("gbNbyN")->isEnabled());
    QVERIFY(!widget<QGroupBox>("gbSMorKM")->isEnabled());
    for (const char *button : {"pbPK", "pbVars"})
        QCOMPARE(widget<QPushButton>(button)->styleSheet(),
                 QStringLiteral("QPushButton  { background-color: #FFFFFF; }"));
    // The box shows 2 because its range starts there, yet the stored factor is still 1: filling
    // the editors must not write a clamped value back.
    QCOMPARE(m_op->parameters().reductionFactor, 1);
    // Filling the editors is not an edit, so nothing may have been reported when the dialog opens.
    QCOMPARE(m_changes->count(), 0);

    // The position of an item is the number that is stored, so the order matters as much as the
    // wording: "K-means only" at index 2 is algo 2. The texts are compared character by character,
    // including the double space in the last one.
    const QStringList algorithms = {"Re-Group Rows n-by-n", "Smart-Centers only", "K-means only",
                                    "Smarts-Centers +  K-means"};
    const QStringList distances
        = {"L2", "L1", "0.9 * L_infinity + 0.1 * L_1", "0.95 * L_infinty + 0.05 * L_1"};
    // std::pair deduces const char * for both names although the literals differ in length. Both
    // pairs therefore have the same type, which the braced list of the loop requires.
    for (const auto &[name, items] :
         {std::pair{"cmbAlgo", algorithms}, std::pair{"cmbDistanceDefinition", distances}}) {
        auto *combo = widget<QComboBox>(name);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown.append(combo->itemText(i));
        QCOMPARE(shown, items);
    }
}

// Each row is named after its widget, so a failure report points straight at the label or group
// box concerned.
void tst_ReductionDialog::labels_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("label_11") << "label_11"
                              << "Algorithms:";
    QTest::newRow("label_10") << "label_10"
                              << "Distance definition:";
    QTest::newRow("groupBox_2") << "groupBox_2"
                                << "Dataset";
    QTest::newRow("label_5") << "label_5"
                             << "Primary Key:";
    QTest::newRow("label") << "label"
                           << "Variables:";
    QTest::newRow("label_2") << "label_2"
                             << "Maximum number of global re-try:";
    QTest::newRow("label_13") << "label_13"
                              << "Seed for random number generator";
    QTest::newRow("label_8") << "label_8"
                             << "Smart Centers: max. number of retry:";
    QTest::newRow("label_3") << "label_3"
                             << "K-Means: max. number of iterations:";
    QTest::newRow("label_7") << "label_7"
                             << "Max. Number of threads:";
    QTest::newRow("label_4") << "label_4"
                             << "Block size (in rows)";
    QTest::newRow("gbNbyN") << "gbNbyN"
                            << "Re-Group rows N-By-N";
    QTest::newRow("label_12") << "label_12"
                              << "N=";
    QTest::newRow("label_14") << "label_14"
                              << "Distance Computation Heuristic: M=";
    QTest::newRow("label_15") << "label_15"
                              << "Max. neighbour size:";
    // The trailing space belongs to the expected title; trimming it here makes the row fail.
    QTest::newRow("gbSMorKM") << "gbSMorKM"
                              << "Stopping Criteria - Smart-Centers or K-means ";
    QTest::newRow("label_6") << "label_6"
                             << "Max. Number of Rows in reduced dataset:";
    // The text has one line break, after "and". The two literals are joined by the compiler
    // without another break between them.
    QTest::newRow("label_9") << "label_9"
                             << "Max. distance between an original row and\na cluster center "
                                "(i.e. a new row):";
}

// The lookup asks for a plain QWidget because the rows mix labels and group boxes; shownText takes
// either and gives the text to compare.
void tst_ReductionDialog::labels() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QWidget *found = m_dialog->findChild<QWidget *>(name);
    QVERIFY2(found, qPrintable(name));
    QCOMPARE(shownText(found), text);
}

// Rows and check are both fed from kBoxes, so testing another box takes one more line in that
// table and no new code.
void tst_ReductionDialog::boxes_data() { addBoxRows(kBoxes); }

void tst_ReductionDialog::boxes() { compareBoxOfRow(kBoxes); }

// Each value lies inside its editor's range and differs from what a new operator shows, for
// example 20000 for a block size box that starts at 125000 with a minimum of 10000. A value
// already shown would emit no signal and leave the change count at 0.
void tst_ReductionDialog::editsStoreOnEverySignal_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("value");
    QTest::newRow("newSize") << "sbNewSize"
                             << "newSize" << 1000;
    QTest::newRow("seed") << "sbSeed"
                          << "seed" << -1;
    QTest::newRow("nIter") << "sbIteration"
                           << "nIter" << 7;
    QTest::newRow("blockSize") << "sbBlockSize"
                               << "blockSize" << 20000;
    QTest::newRow("ncpu") << "sbNCpu"
                          << "ncpu" << 3;
    QTest::newRow("nRetry") << "sbNRetry"
                            << "nRetry" << 4;
    QTest::newRow("smartRetry") << "sbSmartRetry"
                                << "smartRetry" << 5;
    QTest::newRow("m") << "sbM"
                       << "m" << 2;
    QTest::newRow("maxNeighbour") << "sbMaxNeighbour"
                                  << "maxNeighbour" << 400;
    QTest::newRow("reductionFactor") << "sbReductionFactor"
                                     << "reductionFactor" << 3;
    QTest::newRow("distanceDefinition") << "cmbDistanceDefinition"
                                        << "distanceDefinition" << 2;
}

void tst_ReductionDialog::editsStoreOnEverySignal() {
    QFETCH(QString, name);
    QFETCH(QString, parameter);
    QFETCH(int, value);
    QWidget *editor = m_dialog->findChild<QWidget *>(name);
    QVERIFY(editor);
    // The signal is needed by name for invokeMethod further down. Both signals carry an int: the
    // new value of a spin box or the new index of a combo box.
    const char *signal = qobject_cast<QComboBox *>(editor) ? "currentIndexChanged" : "valueChanged";
    // A row has to name a spin box or a combo box, since those are the two kinds of editor this
    // step can change.
    if (auto *box = qobject_cast<QSpinBox *>(editor))
        box->setValue(value);
    else
        qobject_cast<QComboBox *>(editor)->setCurrentIndex(value);
    QCOMPARE(intParameter(m_op->parameters(), parameter), value);
    QCOMPARE(m_changes->count(), 1);

    // These editors report every signal, even one that carries the stored value again.
    QMetaObject::invokeMethod(editor, signal, Q_ARG(int, value));
    QCOMPARE(intParameter(m_op->parameters(), parameter), value);
    // Setting the same value again would be silent in Qt, so the signal is emitted directly. The
    // stored value stays as it was, but the count goes from 1 to 2.
    QCOMPARE(m_changes->count(), 2);
}

// The expected number of changes is relative to the default distance 0.01 that a new operator
// holds.
void tst_ReductionDialog::maxDistanceStoresOnChange_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("stored");
    QTest::addColumn<int>("changes");
    QTest::newRow("number") << "0.25" << 0.25 << 1;
    // "1e-2" parses to 0.01, the value already stored. The text differs, the number does not, so
    // no change is reported.
    QTest::newRow("same value, other text") << "1e-2" << 0.01 << 0;
    // Text that gives no finite number is stored as 0. That differs from the default 0.01, so it
    // counts as one change; the same holds for the nan, overflow and empty rows, where 1e999 is
    // beyond the range of a double.
    QTest::newRow("not a number") << "abc" << 0.0 << 1;
    QTest::newRow("nan") << "nan" << 0.0 << 1;
    QTest::newRow("overflow") << "1e999" << 0.0 << 1;
    QTest::newRow("empty") << "" << 0.0 << 1;
}

void tst_ReductionDialog::maxDistanceStoresOnChange() {
    QFETCH(QString, text);
    QFETCH(double, stored);
    QFETCH(int, changes);
    auto *edit = widget<QLineEdit>("leMaxDistance");
    // setText emits textChanged just as typing does, so one call exercises the slot once with the
    // complete text rather than once per character.
    edit->setText(text);
    QCOMPARE(m_op->parameters().maxDistance, stored);
    QCOMPARE(m_changes->count(), changes);
}

// Starts from an element with algo 2 instead of the default, so that the state of the groups must
// come from the loaded value and not from the initial layout.
void tst_ReductionDialog::algoSwitchesGroups() {
    openFrom(QStringLiteral("<DatasetReduction newSize='10' algo='2'/>"));
    auto *algo = widget<QComboBox>("cmbAlgo");
    auto *nByN = widget<QGroupBox>("gbNbyN");
    auto *clustering = widget<QGroupBox>("gbSMorKM");
    QCOMPARE(algo->currentText(), QStringLiteral("K-means only"));
    QVERIFY(!nByN->isEnabled());
    QVERIFY(clustering->isEnabled());
    QCOMPARE(m_changes->count(), 0);

    // Selecting the item by its text moves the index from 2 to 0, which emits the signal that
    // stores the algorithm and swaps the groups.
    algo->setCurrentText(QStringLiteral("Re-Group Rows n-by-n"));
    QCOMPARE(int(m_op->parameters().algo), 0);
    QVERIFY(nByN->isEnabled());
    QVERIFY(!clustering->isEnabled());
    QCOMPARE(m_changes->count(), 1);

    // The same index again is no change.
    QMetaObject::invokeMethod(algo, "currentIndexChanged", Q_ARG(int, 0));
    // Unlike the editors in editsStoreOnEverySignal, the algorithm box compares with the stored
    // value first, so a repeated index leaves the count at 1.
    QCOMPARE(m_changes->count(), 1);

    // Index 3 combines both clustering methods and uses the same stopping criteria as index 2, so
    // the clustering group opens again.
    algo->setCurrentIndex(3);
    QCOMPARE(int(m_op->parameters().algo), 3);
    QVERIFY(!nByN->isEnabled());
    QVERIFY(clustering->isEnabled());
    QCOMPARE(m_changes->count(), 2);
}

// The scripted picker stands in for the column chooser: it records each request and replies with
// the answer set before the click.
void tst_ReductionDialog::pickers() {
    auto *pk = widget<QPushButton>("pbPK");
    auto *vars = widget<QPushButton>("pbVars");
    ScriptedColumnPicker picker;
    picker.cancel();
    QTest::mouseClick(pk, Qt::LeftButton);
    QTest::mouseClick(vars, Qt::LeftButton);
    // A cancelled choice is still a request. The primary key asks for a single column, the
    // variables for several.
    QCOMPARE(picker.requests().size(), 2);
    QCOMPARE(picker.requests()[0].multiple, false);
    QCOMPARE(picker.requests()[1].multiple, true);
    QCOMPARE(picker.requests()[1].pin, 0);
    // Cancelling must leave the operator and the button text as they were, and report nothing.
    QVERIFY(m_op->parameters().primaryKey.isEmpty());
    QVERIFY(m_op->parameters().variables.isEmpty());
    QCOMPARE(pk->text(), QString());
    QCOMPARE(m_changes->count(), 0);

    picker.answer({QStringLiteral("id")});
    QTest::mouseClick(pk, Qt::LeftButton);
    QCOMPARE(m_op->parameters().primaryKey, QStringLiteral("id"));
    QCOMPARE(pk->text(), QStringLiteral("id"));
    picker.answer({QStringLiteral("x"), QStringLiteral("y")});
    QTest::mouseClick(vars, Qt::LeftButton);
    QCOMPARE(m_op->parameters().variables, (QStringList{"x", "y"}));
    QCOMPARE(vars->text(), QStringLiteral("x, y"));
    // One change for the key and one for the variables; the two cancelled clicks before them added
    // none.
    QCOMPARE(m_changes->count(), 2);

    picker.cancel();
    QTest::mouseClick(vars, Qt::LeftButton);
    // The request hands over the present choice, so the chooser can open with x and y selected.
    // Cancelling then keeps both and the count stays at 2.
    QCOMPARE(picker.requests().last().current, (QStringList{"x", "y"}));
    QCOMPARE(m_op->parameters().variables, (QStringList{"x", "y"}));
    QCOMPARE(m_changes->count(), 2);
}

// A box clamps a loaded value to its nearest bound, so 1 appears as 2 and 500 as 99, while the
// operator keeps the loaded numbers.
void tst_ReductionDialog::outOfRangeValuesStayUntilEdited() {
    openFrom(QStringLiteral(
        "<DatasetReduction newSize='1' nRetry='500' reductionFactor='1' maxDistance='0.5'/>"));
    QCOMPARE(widget<QSpinBox>("sbNewSize")->value(), 2);
    QCOMPARE(widget<QSpinBox>("sbNRetry")->value(), 99);
    QCOMPARE(widget<QSpinBox>("sbReductionFactor")->value(), 2);
    QCOMPARE(m_op->parameters().newSize, 1);
    QCOMPARE(m_op->parameters().nRetry, 500);
    QCOMPARE(m_op->parameters().reductionFactor, 1);

    // applyEdits stores the shown group size (and an edited distance), nothing else.
    widget<QLineEdit>("leMaxDistance")->blockSignals(true);
    // With its signals blocked, the line edit shows 0.125 while the operator still holds 0.5.
    // applyEdits has to read the editor itself to pick this up.
    widget<QLineEdit>("leMaxDistance")->setText(QStringLiteral("0.125"));
    widget<QLineEdit>("leMaxDistance")->blockSignals(false);
    m_dialog->applyEdits();
    QCOMPARE(m_op->parameters().reductionFactor, 2);
    QCOMPARE(m_op->parameters().maxDistance, 0.125);
    QCOMPARE(m_op->parameters().newSize, 1);
    QCOMPARE(m_op->parameters().nRetry, 500);
    // Two reports: the group size went from 1 to 2 and the distance from 0.5 to 0.125. The clamped
    // newSize and nRetry are left alone.
    QCOMPARE(m_changes->count(), 2);

    m_dialog->applyEdits(); // the distance is stored already; the group size is reported again
    QCOMPARE(m_changes->count(), 3);
}

// Pairs each editor with the parameter that its explanation must be about. A new editor needs a
// line here.
void tst_ReductionDialog::editorsExplainTheirParameters() {
    compareEditorParameters({{"cmbAlgo", "algo"},
                             {"cmbDistanceDefinition", "distanceDefinition"},
                             {"pbPK", "primaryKey"},
                             {"pbVars", "variables"},
                             {"sbNRetry", "nRetry"},
                             {"sbSeed", "seed"},
                             {"sbSmartRetry", "smartRetry"},
                             {"sbIteration", "nIter"},
                             {"sbNCpu", "ncpu"},
                             {"sbBlockSize", "blockSize"},
                             {"sbReductionFactor", "reductionFactor"},
                             {"sbM", "m"},
                             {"sbMaxNeighbour", "maxNeighbour"},
                             {"sbNewSize", "newSize"},
                             {"leMaxDistance", "maxDistance"}});
    // The box that cannot show its default says so, where the user looks for it.
    const QString tip = widget<QSpinBox>("sbReductionFactor")->toolTip();
    QVERIFY2(tip.contains("The box cannot show the default 1 and shows 2; until the box is edited, "
                          "the run uses 1."),
             qPrintable(tip));
    // The caption "N=" carries the same tooltip as the box, so the hint appears over either of
    // them.
    QCOMPARE(widget<QLabel>("label_12")->toolTip(), tip);
    QVERIFY(saveTooltipScreenshot(widget<QSpinBox>("sbReductionFactor"),
                                  QStringLiteral("reduction_tooltip_reductionFactor")));
}

// The parameters are set before open, because the editors are filled from the operator when the
// dialog is opened on it.
void tst_ReductionDialog::screenshots() {
    m_op->parameters().primaryKey = QStringLiteral("id");
    m_op->parameters().variables = {QStringLiteral("x"), QStringLiteral("y")};
    m_op->parameters().algo = kSmartCentersAndKMeans;
    open(std::move(m_op));
    m_dialog->resize(560, 520); // tall enough to show the whole second tab
    QVERIFY(saveScreenshot(m_dialog.get(), QStringLiteral("reduction_dialog_standard")));
    // A tab page is drawn only while it is current, so the second picture needs the switch first.
    widget<QTabWidget>("tabWidget")->setCurrentIndex(1);
    QVERIFY(saveScreenshot(m_dialog.get(), QStringLiteral("reduction_dialog_algorithmic")));
}

// Supplies main() with an application object and runs the private slots as tests. The moc output
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_ReductionDialog)
#include "tst_reduction_dialog.moc"
