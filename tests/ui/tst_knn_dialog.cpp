// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN dialog on a real operator: what it shows, what each edit stores and reports.
#include "neighbours/knn_dialog.h"
#include "neighbours/knn_operator.h"
#include "tests/ui/dialog_fixture.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

namespace {

// The boxes of the specified dialog: what each shows for a new operator, its limits and steps.
const ExpectedBox kBoxes[] = {
    {"sbK", "10", 2, 999999999, 1, 0},
    {"sbNCpu", "-1", -1, 99, 1, 0},
    {"sbBlockSize", "125000", 10000, 999999999, 100000, 0},
    {"sbSeed", "0", -1, 999999999, 1, 0},
    {"sbM", "1", 1, 999999999, 1, 0},
    {"sbMaxNeighbour", "30000", 50, 999999999, 1000, 0},
    {"dsbOptimisticStop", "0.900", 0.5, 1.0, 0.05, 3},
};

// Finds the stored number for a row of spinBoxEditStoresOnChange. The result for an unknown name,
// -12345, is below the limits of all the boxes, so a misspelt row fails instead of passing.
// optimisticStop is not included because it is a double; otherEditsStoreOnChange covers it.
int intParameter(const KnnParameters &p, const QString &name) {
    if (name == QLatin1String("k"))
        return p.k;
    if (name == QLatin1String("blockSize"))
        return p.blockSize;
    if (name == QLatin1String("ncpu"))
        return p.ncpu;
    if (name == QLatin1String("m"))
        return p.m;
    if (name == QLatin1String("seed"))
        return p.seed;
    if (name == QLatin1String("maxNeighbour"))
        return p.maxNeighbour;
    return -12345;
}

// Gives access to the stored text itself, so singlePickers can both set it and watch it change. A
// name that is not listed gives a null pointer, which that test would dereference, so its rows may
// use only these three names.
QString *textParameter(KnnParameters &p, const QString &name) {
    if (name == QLatin1String("primaryKey"))
        return &p.primaryKey;
    if (name == QLatin1String("from"))
        return &p.from;
    if (name == QLatin1String("to"))
        return &p.to;
    return nullptr;
}

} // namespace

// Drives the dialog through its widgets and checks two things after each step: the parameters held
// by m_op and the number of reports in m_changes. Filling the dialog must leave both alone, a real
// change must store and report once, and a repeated value must do neither. The counts inside a
// test add up, so inserting an edit shifts the ones after it.
class tst_KnnDialog : public DialogFixture<KNN> {
    Q_OBJECT

private slots:
    void isTheOperatorsDialog();
    void slotTableInOrder();
    void defaultOperatorShown();
    void boxes_data();
    void boxes();
    void labelsAndItems_data();
    void labelsAndItems();
    void searchMethodIsTheLastAlgorithmicRow();
    void spinBoxEditStoresOnChange_data();
    void spinBoxEditStoresOnChange();
    void otherEditsStoreOnChange();
    void singlePickers_data();
    void singlePickers();
    void variablesPicker();
    void outOfRangeValuesStayUntilApplyEdits();
    void applyEditsOnUntouchedDialogReportsNothing();
    void editorsExplainTheirParameters();
    void screenshots();
};

// Checks the class, title and geometry of the form before anything resizes it. The minimum size of
// 450 by 0 limits the width only.
void tst_KnnDialog::isTheOperatorsDialog() {
    QVERIFY(qobject_cast<Interface_ActionKNN *>(m_dialog.get()));
    QCOMPARE(m_dialog->metaObject()->className(), "Interface_ActionKNN");
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Interface_ActionKNN"));
    QCOMPARE(m_dialog->size(), QSize(702, 412));
    QCOMPARE(m_dialog->minimumSize(), QSize(450, 0));
    auto *tabs = widget<QTabWidget>("tabWidget");
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Standard Parameters"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Algorithmic Parameters"));
}

// These slots are named after the widget and its signal, so a renamed widget needs a renamed slot
// and a new entry here. The list is in order; a new slot has to be entered at its own place.
void tst_KnnDialog::slotTableInOrder() {
    compareSlotTable({
        "on_pbPK_clicked()",
        "on_pbBoolFrom_clicked()",
        "on_pbBoolTo_clicked()",
        "on_pbVars_clicked()",
        "on_sbK_valueChanged(int)",
        "on_sbBlockSize_valueChanged(int)",
        "on_sbNCpu_valueChanged(int)",
        "on_sbM_valueChanged(int)",
        "on_sbSeed_valueChanged(int)",
        "on_cmbDistanceDefinition_currentIndexChanged(int)",
        "on_sbMaxNeighbour_valueChanged(int)",
        "on_dsbOptimisticStop_valueChanged(double)",
        "on_leMinDist_textChanged(QString)",
        "on_cmbSearchMethod_currentIndexChanged(int)",
    });
}

// Covers the editors that have no row in kBoxes. The distance "-1" is the value that the form's
// own label gives for no exclusions, and empty buttons mean that no column has been chosen.
void tst_KnnDialog::defaultOperatorShown() {
    QCOMPARE(widget<QComboBox>("cmbDistanceDefinition")->currentText(), QStringLiteral("L2"));
    QCOMPARE(widget<QLineEdit>("leMinDist")->text(), QStringLiteral("-1"));
    QCOMPARE(widget<QPushButton>("pbPK")->text(), QString());
    QCOMPARE(widget<QPushButton>("pbVars")->text(), QString());
    for (const char *button : {"pbPK", "pbVars", "pbBoolFrom", "pbBoolTo"})
        QCOMPARE(widget<QPushButton>(button)->styleSheet(),
                 QStringLiteral("QPushButton  { background-color: #FFFFFF; }"));
    // Opening the dialog sets all these widgets, and none of that may be taken for an edit by the
    // user.
    QCOMPARE(m_changes->count(), 0);
}

// The table supplies both the rows here and the expected values in boxes(), so the two cannot
// drift apart.
void tst_KnnDialog::boxes_data() { addBoxRows(kBoxes); }

void tst_KnnDialog::boxes() { compareBoxOfRow(kBoxes); }

// The expected texts include the line breaks of the form, so moving a break in a label also needs
// a change here.
void tst_KnnDialog::labelsAndItems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("label_12") << "label_12"
                              << "k =";
    QTest::newRow("label_10") << "label_10"
                              << "Distance definition:";
    QTest::newRow("groupBox_2") << "groupBox_2"
                                << "Dataset";
    QTest::newRow("label_5") << "label_5"
                             << "Primary Key:";
    QTest::newRow("label") << "label"
                           << "Variables:";
    QTest::newRow("label_6") << "label_6"
                             << "(Optional) Compute distance from:";
    QTest::newRow("label_8") << "label_8"
                             << "(Optional) Compute distance to:";
    QTest::newRow("label_9") << "label_9"
                             << "Exclude from results the objects that are at a distance lower "
                                "(or equal) than:\n(use \"-1\" for no exclusions)";
    QTest::newRow("label_7") << "label_7"
                             << "Max. Number of threads:";
    QTest::newRow("label_4") << "label_4"
                             << "Block size (in rows):";
    QTest::newRow("label_3") << "label_3"
                             << "Random Seed:";
    QTest::newRow("label_14") << "label_14"
                              << "Distance Computation Heuristic: M:";
    QTest::newRow("label_15") << "label_15"
                              << "Max. number of neighbor\ncandidates for Heuristic:";
    QTest::newRow("label_2") << "label_2"
                             << "Optimistic stop:";
    QTest::newRow("label_16") << "label_16"
                              << "Search method:";
}

// Checks the label of the row and then the entries of both combo boxes, which do not depend on the
// row and are simply checked again each time.
void tst_KnnDialog::labelsAndItems() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QWidget *found = m_dialog->findChild<QWidget *>(name);
    QVERIFY2(found, qPrintable(name));
    QCOMPARE(shownText(found), text);

    auto *distances = widget<QComboBox>("cmbDistanceDefinition");
    const QStringList items
        = {"L2", "L1", "0.9 * L_infinity + 0.1 * L_1", "0.95 * L_infinty + 0.05 * L_1",
           "Earth-Distance in Km (input=[lat lon] in decimal degree)"};
    // The count is compared before the entries, since the loop alone would not notice an entry
    // added at the end. The order matters too, because the operator stores the position: the last
    // distance is stored as 4.
    QCOMPARE(distances->count(), items.size());
    for (int i = 0; i < items.size(); ++i)
        QCOMPARE(distances->itemText(i), items[i]);

    auto *methods = widget<QComboBox>("cmbSearchMethod");
    const QStringList methodItems
        = {"Projection index", "Exact", "Graph (approximate, many variables)"};
    // Here too the position is what gets stored, so "Exact" must stay at 1. Reordering the entries
    // would change the meaning of operators that are already saved.
    QCOMPARE(methods->count(), methodItems.size());
    for (int i = 0; i < methodItems.size(); ++i)
        QCOMPARE(methods->itemText(i), methodItems[i]);
}

// Finds the place of the search method through the layout instead of through pixel positions, so
// fonts and styles do not matter.
void tst_KnnDialog::searchMethodIsTheLastAlgorithmicRow() {
    auto *methods = widget<QComboBox>("cmbSearchMethod");
    QCOMPARE(methods->currentIndex(), 0);
    // The grid is expected as the first item in the layout of the tab page. If a widget stood
    // there instead, layout() would give null, the cast would pass that on, and the check below
    // would fail cleanly.
    auto *grid
        = qobject_cast<QGridLayout *>(methods->parentWidget()->layout()->itemAt(0)->layout());
    QVERIFY(grid);
    const int index = grid->indexOf(methods);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // Rows are counted from 0, so the last one is rowCount() - 1. A row added to the grid below
    // the search method fails here.
    QCOMPARE(row, grid->rowCount() - 1);
    QCOMPARE(column, 1);
    // The label must sit in the same row, in column 0, directly before its combo box.
    QCOMPARE(grid->itemAtPosition(row, 0)->widget()->objectName(), QStringLiteral("label_16"));
}

// The values have to be within the limits in kBoxes and different from the defaults there, or the
// box would clamp them or send no signal. They need not fit the step: 500 is fine for
// sbMaxNeighbour although its arrows move by 1000.
void tst_KnnDialog::spinBoxEditStoresOnChange_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("value");
    QTest::newRow("k") << "sbK"
                       << "k" << 5;
    QTest::newRow("blockSize") << "sbBlockSize"
                               << "blockSize" << 200000;
    QTest::newRow("ncpu") << "sbNCpu"
                          << "ncpu" << 4;
    QTest::newRow("m") << "sbM"
                       << "m" << 3;
    QTest::newRow("seed clock") << "sbSeed"
                                << "seed" << -1;
    QTest::newRow("maxNeighbour") << "sbMaxNeighbour"
                                  << "maxNeighbour" << 500;
}

void tst_KnnDialog::spinBoxEditStoresOnChange() {
    QFETCH(QString, name);
    QFETCH(QString, parameter);
    QFETCH(int, value);
    auto *box = m_dialog->findChild<QSpinBox *>(name);
    QVERIFY(box);
    box->setValue(box->value()); // no change, no signal
    // The function reads the operator at the time it is called, so it returns the value from after
    // the edit.
    compareStoresOnChange(box, value, [&] { return intParameter(m_op->parameters(), parameter); });
}

// Goes through the editors that are not integer boxes, one after the other. The count runs on
// through the whole test: 1 after the distance, 2 after the optimistic stop, 6 after the text and
// 7 after the search method.
void tst_KnnDialog::otherEditsStoreOnChange() {
    auto *distances = widget<QComboBox>("cmbDistanceDefinition");
    distances->setCurrentText(
        QStringLiteral("Earth-Distance in Km (input=[lat lon] in decimal degree)"));
    // The parameter is converted to int for the comparison; 4 is the position of the fifth and
    // last entry.
    QCOMPARE(int(m_op->parameters().distanceDefinition), 4);
    QCOMPARE(m_changes->count(), 1);

    auto *stop = widget<QDoubleSpinBox>("dsbOptimisticStop");
    stop->setValue(0.75);
    QCOMPARE(m_op->parameters().optimisticStop, 0.75);
    QCOMPARE(m_changes->count(), 2);
    // Sends the signal by hand with the value already stored, as setValue() with the same number
    // would send nothing. The slot has to notice the repetition itself.
    QMetaObject::invokeMethod(stop, "valueChanged", Q_ARG(double, 0.75));
    QCOMPARE(m_changes->count(), 2);

    auto *minDist = widget<QLineEdit>("leMinDist");
    // Clearing the field turns "-1" into an empty text, which is one change. The keys then give
    // "a", "ab" and "abc", three more, so the count goes from 2 to 6. The text is stored after
    // each key and is not checked for being a number.
    minDist->clear();
    QTest::keyClicks(minDist, QStringLiteral("abc"));
    QCOMPARE(m_op->parameters().minDist, QStringLiteral("abc"));
    QCOMPARE(m_changes->count(), 2 + 4); // cleared, then one change per key
    minDist->setText(QStringLiteral("abc"));
    QCOMPARE(m_changes->count(), 6);

    auto *methods = widget<QComboBox>("cmbSearchMethod");
    methods->setCurrentText(QStringLiteral("Exact"));
    QCOMPARE(m_op->parameters().searchMethod, 1);
    QCOMPARE(m_changes->count(), 7);
    // "Exact" is already the current entry, so the combo box sends no signal and the count stays
    // at 7.
    methods->setCurrentIndex(1);
    QCOMPARE(m_changes->count(), 7);
}

// No pin column is needed, because all three buttons choose from pin 0.
void tst_KnnDialog::singlePickers_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("parameter");
    QTest::newRow("primaryKey") << "pbPK"
                                << "primaryKey";
    QTest::newRow("from") << "pbBoolFrom"
                          << "from";
    QTest::newRow("to") << "pbBoolTo"
                        << "to";
}

// These buttons are enabled, so real mouse clicks are used. The cancelled click must change
// nothing and the answered one must store the column, show it and report it once.
void tst_KnnDialog::singlePickers() {
    QFETCH(QString, button);
    QFETCH(QString, parameter);
    auto *pushButton = m_dialog->findChild<QPushButton *>(button);
    QVERIFY(pushButton);
    QString &stored = *textParameter(m_op->parameters(), parameter);
    // The text is written directly into the operator and onto the button, which reports nothing. A
    // value that is not empty is needed: with an empty one, a slot that wrongly cleared the column
    // on cancel would go unnoticed.
    stored = QStringLiteral("before");
    pushButton->setText(stored);

    ScriptedColumnPicker picker;
    picker.cancel();
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QCOMPARE(picker.requests().size(), 1);
    const ColumnPickerRequest request = picker.requests().first();
    QCOMPARE(request.pin, 0);
    QCOMPARE(request.op, static_cast<const ActionItem *>(m_op.get()));
    QCOMPARE(request.multiple, false);
    // A single column is handed to the picker as a list with one entry, the same form that the
    // variables use.
    QCOMPARE(request.current, QStringList{"before"});
    QCOMPARE(stored, QStringLiteral("before"));
    QCOMPARE(pushButton->text(), QStringLiteral("before"));
    QCOMPARE(m_changes->count(), 0);

    picker.answer({QStringLiteral("chosen")});
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QCOMPARE(stored, QStringLiteral("chosen"));
    QCOMPARE(pushButton->text(), QStringLiteral("chosen"));
    QCOMPARE(m_changes->count(), 1);
}

// First cancels with nothing chosen, then answers with three columns, then cancels again. The last
// step shows that cancelling keeps an existing list and does not only leave an empty one empty.
void tst_KnnDialog::variablesPicker() {
    auto *button = widget<QPushButton>("pbVars");
    ScriptedColumnPicker picker;
    picker.cancel();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(m_op->parameters().variables.isEmpty());
    QCOMPARE(m_changes->count(), 0);

    const QStringList many = {"longitude_in_degrees", "latitude_in_degrees", "altitude_in_metres"};
    picker.answer(many);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(picker.requests().last().multiple, true);
    QCOMPARE(picker.requests().last().pin, 0);
    QCOMPARE(m_op->parameters().variables, many);
    // The three names have 20, 19 and 18 characters, 57 even without separators, so they cannot
    // fit into 50. The button text is cut to exactly 50 characters, the three dots included, while
    // the operator keeps the full list.
    QCOMPARE(button->text(), stringFromStringList(many, 50));
    QVERIFY(button->text().endsWith(QLatin1String("...")));
    QCOMPARE(button->text().size(), 50);
    QCOMPARE(m_changes->count(), 1);

    picker.cancel();
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(picker.requests().last().current, many);
    QCOMPARE(m_op->parameters().variables, many);
    QCOMPARE(m_changes->count(), 1);
}

// Values beyond the limits must survive being looked at. The editors show the nearest value they
// can: k goes from 1 to 2, ncpu from 500 to 99, and search method 5 to the last entry, at position
// 2.
void tst_KnnDialog::outOfRangeValuesStayUntilApplyEdits() {
    openFrom(QStringLiteral("<KNN k='1' maxNeighbour='10' optimisticStop='2' ncpu='500' "
                            "minDist='${MIN}' seed='7' searchMethod='5'/>"));
    QCOMPARE(widget<QSpinBox>("sbK")->value(), 2);
    QCOMPARE(widget<QSpinBox>("sbMaxNeighbour")->value(), 50);
    QCOMPARE(widget<QSpinBox>("sbNCpu")->value(), 99);
    QCOMPARE(widget<QDoubleSpinBox>("dsbOptimisticStop")->value(), 1.0);
    QCOMPARE(widget<QSpinBox>("sbSeed")->value(), 7);
    QCOMPARE(widget<QLineEdit>("leMinDist")->text(), QStringLiteral("${MIN}"));
    QCOMPARE(widget<QComboBox>("cmbSearchMethod")->currentIndex(), 2);
    // Filling the boxes wrote nothing back.
    QCOMPARE(m_op->parameters().k, 1);
    QCOMPARE(m_op->parameters().maxNeighbour, 10);
    QCOMPARE(m_op->parameters().ncpu, 500);
    QCOMPARE(m_op->parameters().optimisticStop, 2.0);
    QCOMPARE(m_op->parameters().searchMethod, 5);

    // Only now do the shown values replace the stored ones. The text ${MIN} and the seed 7 are
    // shown unchanged and must come through as they are.
    m_dialog->applyEdits();
    QCOMPARE(m_op->parameters().k, 2);
    QCOMPARE(m_op->parameters().maxNeighbour, 50);
    QCOMPARE(m_op->parameters().ncpu, 99);
    QCOMPARE(m_op->parameters().optimisticStop, 1.0);
    QCOMPARE(m_op->parameters().seed, 7);
    QCOMPARE(m_op->parameters().minDist, QStringLiteral("${MIN}"));
    QCOMPARE(m_op->parameters().searchMethod, 2); // applied last
    // The five reports are for k, maxNeighbour, ncpu, optimisticStop and searchMethod. The seed
    // and minDist already matched their editors.
    QCOMPARE(m_changes->count(), 5);
}

// Writing the editors back and filling them again must end at the same values. The reference is a
// freshly made KnnParameters, so a new default needs no change here.
void tst_KnnDialog::applyEditsOnUntouchedDialogReportsNothing() {
    m_dialog->applyEdits();
    m_dialog->refresh();
    QCOMPARE(m_changes->count(), 0);
    KnnParameters defaults;
    QCOMPARE(m_op->parameters().k, defaults.k);
    QCOMPARE(m_op->parameters().optimisticStop, defaults.optimisticStop);
    QCOMPARE(m_op->parameters().minDist, defaults.minDist);
}

// An editor added to the form has to be listed here with the name of the parameter it edits.
// Several names differ, such as pbVars for variables and pbBoolFrom for from.
void tst_KnnDialog::editorsExplainTheirParameters() {
    compareEditorParameters({{"sbK", "k"},
                             {"cmbDistanceDefinition", "distanceDefinition"},
                             {"pbPK", "primaryKey"},
                             {"pbVars", "variables"},
                             {"pbBoolFrom", "from"},
                             {"pbBoolTo", "to"},
                             {"leMinDist", "minDist"},
                             {"sbNCpu", "ncpu"},
                             {"sbBlockSize", "blockSize"},
                             {"sbSeed", "seed"},
                             {"sbM", "m"},
                             {"sbMaxNeighbour", "maxNeighbour"},
                             {"dsbOptimisticStop", "optimisticStop"},
                             {"cmbSearchMethod", "searchMethod"}});
    // A help of several parts keeps them apart: one line a distance.
    QVERIFY(widget<QComboBox>("cmbDistanceDefinition")
                ->toolTip()
                .contains("<br>1  L1: the sum of the absolute differences."));
}

// Fills the operator first and then opens the dialog on it, so the buttons show the column names.
// After the move into open(), the test works only with the dialog, and it looks up the tab widget
// after opening so that it gets the new one.
void tst_KnnDialog::screenshots() {
    m_op->parameters().primaryKey = QStringLiteral("city");
    m_op->parameters().variables = {QStringLiteral("lat"), QStringLiteral("lon")};
    open(std::move(m_op));
    auto *tabs = widget<QTabWidget>("tabWidget");
    QVERIFY(saveScreenshot(m_dialog.get(), QStringLiteral("knn_dialog_standard")));
    tabs->setCurrentIndex(1);
    QVERIFY(saveScreenshot(m_dialog.get(), QStringLiteral("knn_dialog_algorithmic")));
}

QTEST_MAIN(tst_KnnDialog)
#include "tst_knn_dialog.moc"
