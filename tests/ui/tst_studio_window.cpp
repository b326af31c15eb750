// SPDX-License-Identifier: LicenseRef-Koralith
// The desktop host window with the real plug-in module: palette, dialogs bound to CSV files,
// runs on the worker thread, stops, parameter files and help.
#include "host/studio/log_panel.h"
#include "host/studio/plot_panel.h"
#include "host/studio/studio_window.h"
#include "tests/ui/ui_test_support.h"

#include "host/lib/help_viewer.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"
#include "plugin/contract/ui_services.h"

#include <QAbstractAxis>
#include <QAbstractBarSeries>
#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QXYSeries>

#include <cmath>
#include <memory>
#include <sstream>

// QProcess's vfork-style clone stops ThreadSanitizer's runtime.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// QSKIP itself with one argument upsets clang's pedantic warning on variadic macros.
#define SKIP_PROCESSES_UNDER_THREAD_SANITIZER()                                                    \
    do {                                                                                           \
        QTest::qSkip("no QProcess under ThreadSanitizer", __FILE__, __LINE__);                     \
        return;                                                                                    \
    } while (false)
#endif
#endif
#ifndef SKIP_PROCESSES_UNDER_THREAD_SANITIZER
// Elsewhere the macro is an empty statement, so a test can call it with a semicolon in any build.
// The other variant returns from the calling function, so it belongs at the start of a test,
// before any process is started.
#define SKIP_PROCESSES_UNDER_THREAD_SANITIZER() static_cast<void>(0)
#endif

namespace {

// Upper limit for waiting on a run. The waits end as soon as their condition holds, so a generous
// value costs time only when a test fails.
constexpr int kRunTimeoutMs = 60000;

// KORALITH_DATA_DIR is a string literal set by the build and is joined with the slash at compile
// time. The result owns its characters, so a caller may pass a temporary such as qPrintable(...).
QString dataFile(const char *name) {
    return QStringLiteral(KORALITH_DATA_DIR "/") + QLatin1String(name);
}

// Counts the non-empty lines without the header: a header and three data lines give 4 - 1 = 3. A
// file that cannot be opened gives -1, and so does an empty one. Lines are counted, not CSV
// records, so a quoted line break would count twice.
int csvRows(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int lines = 0;
    while (!file.atEnd()) {
        // trimmed() strips the line ending, so blank lines, such as one at the end of the file,
        // are not taken for rows.
        if (!file.readLine().trimmed().isEmpty())
            ++lines;
    }
    return lines - 1; // the header
}

// An assignment problem big enough that its search runs for many seconds unless stopped.
void writeLongAssignmentProblem(const QString &customers, const QString &products) {
    // The stop tests expect 3000 output rows, one per customer, and setUpLongAssignmentRun selects
    // the columns P0 to P7. Changing either constant means changing those places as well.
    constexpr int kCustomers = 3000;
    constexpr int kProducts = 8;
    QFile c(customers);
    // A failing QVERIFY returns from this helper only, not from the test. The tests therefore ask
    // currentTestFailed() after the set-up.
    QVERIFY(c.open(QIODevice::WriteOnly));
    QTextStream out(&c);
    out << "CustomerId";
    for (int p = 0; p < kProducts; ++p)
        out << ",P" << p;
    out << "\n";
    for (int i = 0; i < kCustomers; ++i) {
        out << "C" << i;
        for (int p = 0; p < kProducts; ++p) {
            // The absolute sine gives values from 0 to 1 that look irregular but are the same in
            // each run, so the problem does not vary from one test run to the next.
            const double probability = std::fabs(std::sin(i * 12.9898 + p * 78.233));
            out << "," << QString::number(probability, 'f', 4);
        }
        out << "\n";
    }
    QFile q(products);
    QVERIFY(q.open(QIODevice::WriteOnly));
    // Locals are destroyed in reverse order, so each stream flushes into its file before that file
    // closes. Both files are complete once the function returns, provided each stream stays
    // declared after its file.
    QTextStream productsOut(&q);
    productsOut << "ProductName,Margin,MaxQuantity\n";
    // Margins rise from 1 to 4.5 in steps of 0.5. The quantity is integer arithmetic from left to
    // right: 3000 * 3 / 8 = 1125, times 7 is 7875, divided by 10 gives 787 for each product.
    // Reordering the factors can change the rounding.
    for (int p = 0; p < kProducts; ++p)
        productsOut << "P" << p << "," << 1 + p * 0.5 << "," << kCustomers * 3 / kProducts * 7 / 10
                    << "\n";
}

} // namespace

// Every test and every data row gets its own window from init(), while the temporary directory is
// shared by them all. Tests reuse file names such as knn.xml and element.xml, so a test must write
// a file before it reads it.
class tst_StudioWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void paletteListsTheOperators();
    void knnEndToEnd();
    void runNeedsAFilePerInputPin();
    void parametersSaveAndLoad();
    void loadReportsWhatItCannotUse();
    void valuesTheFormCannotShowAreKept();
    void aDefaultOperatorRunsWithItsDefaults();
    void operatorAndElementMustAgree();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void helpShowsThePage();
    void longLogLinesWrapAndKeepTheirWholeText();
    void dialogStopButtonEndsASearchDuringARun();
    void stopEndsARunInOrder();
    void plotSaysWhyOrFollowsTheChosenAxes();
    void everyOperatorRunsOnTheSampleData_data();
    void everyOperatorRunsOnTheSampleData();

private:
    // Looks the widget up in the dialog that is current at the call. Selecting or loading an
    // operator changes that dialog, so fetch the widget again afterwards instead of keeping the
    // pointer.
    template <typename W> W *dialogWidget(const char *name) {
        return namedChild<W>(m_window->currentDialog(), name);
    }
    // Searches everything the log panel holds at the moment, including lines from earlier steps of
    // the same test.
    bool logHas(const QString &text) const;
    // True means that the run ended, not that it succeeded; lastOutcome() tells which.
    bool runAndWait();
    /// Selects the AssignmentSolver with a problem whose search runs for many seconds, its
    /// columns chosen in the dialog, ready to start.
    void setUpLongAssignmentRun();

    // Empty between tests. cleanup() destroys the window before m_files removes its directory.
    std::unique_ptr<StudioWindow> m_window;
    QTemporaryDir m_files;
};

// QTest calls this before each test function and each data row, and skips the test body if a check
// here fails. Waiting for exposure makes sure that the window is on screen before clicks and
// screenshots.
void tst_StudioWindow::init() {
    m_window = std::make_unique<StudioWindow>(QStringLiteral(KORALITH_PLUGIN_PATH));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(m_window->pluginLoaded());
}

// Runs after failed tests too, so a window left in an odd state does not reach the next test.
void tst_StudioWindow::cleanup() { m_window.reset(); }

bool tst_StudioWindow::logHas(const QString &text) const {
    QCoreApplication::processEvents(); // the log reaches the panel through queued signals
    // The lines are joined by newlines and searched as one text, so a fragment of a line is enough
    // for a match. A test that needs to see new lines alone clears the panel first.
    return m_window->logPanel()->lines().join(QLatin1Char('\n')).contains(text);
}

bool tst_StudioWindow::runAndWait() {
    // The spy has to exist before the run starts, or it could not record the end of that run.
    QSignalSpy finished(m_window.get(), &StudioWindow::runFinished);
    if (!m_window->startRun())
        return false;
    // wait() notices only signals that arrive while it spins the event loop. Nothing that
    // processes events may stand between startRun() and this line, or a short run could end
    // unnoticed and the wait would time out.
    return finished.wait(kRunTimeoutMs);
}

void tst_StudioWindow::paletteListsTheOperators() {
    auto *palette = m_window->findChild<QListWidget *>(QStringLiteral("lwOperators"));
    QVERIFY(palette);
    QCOMPARE(palette->count(), 3);
    // The order is part of the check: the rows of the palette are compared by index, and the test
    // picks DatasetReduction as row 2 further down.
    const QStringList names = {"AssignmentSolver", "KNN", "DatasetReduction"};
    const QStringList descriptions
        = {"Solve the general assignment problem", "Solve the K-Nearest-Neighbor problem (KNN)",
           "Reduce the number of rows in a dataset"};
    for (int i = 0; i < palette->count(); ++i) {
        QCOMPARE(palette->item(i)->text(), names[i]);
        QCOMPARE(palette->item(i)->toolTip(), descriptions[i]);
        QVERIFY(!palette->item(i)->icon().isNull());
    }
    // The first operator is shown at start.
    QCOMPARE(m_window->currentOperator()->getName(), "AssignmentSolver");

    // Choosing one in the palette creates it and embeds its dialog.
    palette->setCurrentRow(2);
    QVERIFY(m_window->currentOperator());
    QCOMPARE(m_window->currentOperator()->getName(), "DatasetReduction");
    QVERIFY(m_window->currentDialog());
    QCOMPARE(m_window->currentDialog()->metaObject()->className(),
             "Interface_actionDatasetReduction");
    // Run is available although no file is bound yet. A missing input is reported when the run is
    // started, as runNeedsAFilePerInputPin shows.
    QVERIFY(m_window->findChild<QAction *>(QStringLiteral("actRun"))->isEnabled());
}

// Walks through the whole path of a user: bind a file, choose columns, set k, run, look at the
// table, the log and the status bar, and save the output.
void tst_StudioWindow::knnEndToEnd() {
    QVERIFY(m_window->selectOperator(QStringLiteral("KNN")));
    QString error;
    const QString input = dataFile("knn_points.csv");
    QVERIFY2(m_window->bindInputFile(0, input, &error), qPrintable(error));

    // The pickers offer the columns of the file bound to the pin.
    ScriptedColumnPicker picker;
    picker.answer({QStringLiteral("id")});
    QTest::mouseClick(dialogWidget<QPushButton>("pbPK"), Qt::LeftButton);
    // The column names come from the header of the bound file, so the file has to be bound before
    // the button is clicked.
    QCOMPARE(picker.requests().last().known, (QStringList{"id", "x", "y"}));
    picker.answer({QStringLiteral("x"), QStringLiteral("y")});
    QTest::mouseClick(dialogWidget<QPushButton>("pbVars"), Qt::LeftButton);
    dialogWidget<QSpinBox>("sbK")->setValue(3);

    QVERIFY(runAndWait());
    QCOMPARE(m_window->lastOutcome(), RunOutcome::Succeeded);
    // The expected number is counted from the input file, as this operator writes one row per
    // input row. It is then compared with the result table, the view, the log line, the status bar
    // and the saved file.
    const int rows = csvRows(input);
    QCOMPARE(m_window->outputTable().rows.size(), rows);
    auto *view = m_window->findChild<QTableView *>(QStringLiteral("tvOutput"));
    QCOMPARE(view->model()->rowCount(), rows);
    // The input has three columns, id, x and y, so anything above 3 means that the operator added
    // its own.
    QVERIFY(view->model()->columnCount() > 3);
    QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
    QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("p01"));
    // The operator's headline closes the run's line.
    QVERIFY(logHas(QStringLiteral("INFO: Run of KNN succeeded: %1 output rows; rows at the "
                                  "candidate limit 0%")
                       .arg(rows)));
    QVERIFY(m_window->findChild<QAction *>(QStringLiteral("actSaveOutput"))->isEnabled());
    // The status bar tells how many rows went through and how long the run took.
    const QString counts = m_window->findChild<QLabel *>(QStringLiteral("lbRowCounts"))->text();
    // arg() replaces both %1 with the row count. With 20 rows the pattern accepts "rows read: 20,
    // written: 20, 0.3 s". The duration is checked for its form alone, since it differs from run
    // to run.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^rows read: %1, written: %1, \\d+\\.\\d s$").arg(rows))
            .match(counts)
            .hasMatch(),
        qPrintable(counts));

    const QString saved = m_files.filePath(QStringLiteral("knn_out.csv"));
    QVERIFY2(m_window->saveOutput(saved, &error), qPrintable(error));
    // Reading the file back shows that the saved CSV holds a header and every row of the table.
    QCOMPARE(csvRows(saved), rows);

    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("studio_knn")));
}

// Pins are numbered from 0. With pin 0 bound and pin 1 empty, startRun() refuses at once and names
// the first pin that lacks a file.
void tst_StudioWindow::runNeedsAFilePerInputPin() {
    QVERIFY(m_window->selectOperator(QStringLiteral("AssignmentSolver")));
    QString error;
    QVERIFY(m_window->bindInputFile(0, dataFile("assign_customers.csv"), &error));
    QVERIFY(!m_window->startRun());
    QVERIFY(!m_window->isRunning());
    QVERIFY(logHas(QStringLiteral("ERROR input pin 1 of AssignmentSolver has no CSV file")));

    // A file that does not exist is refused when it is bound, with a message, and not later at the
    // run.
    QVERIFY(!m_window->bindInputFile(1, m_files.filePath(QStringLiteral("missing.csv")), &error));
    QVERIFY(!error.isEmpty());
    // The file exists, but AssignmentSolver reads pins 0 and 1, so pin 2 is out of range.
    QVERIFY(!m_window->bindInputFile(2, dataFile("assign_products.csv"), &error));
}

void tst_StudioWindow::parametersSaveAndLoad() {
    QVERIFY(m_window->selectOperator(QStringLiteral("KNN")));
    QString error;
    QVERIFY(m_window->bindInputFile(0, dataFile("knn_points.csv"), &error));
    // 5 is the value that goes into the file. The dialog is set to 7 afterwards, so that finding 5
    // after the load proves that it came from the file.
    dialogWidget<QSpinBox>("sbK")->setValue(5);
    const QString element = m_files.filePath(QStringLiteral("knn.xml"));
    QVERIFY2(m_window->saveElement(element, &error), qPrintable(error));

    // The operator keeps its parameters while another one is shown.
    QVERIFY(m_window->selectOperator(QStringLiteral("DatasetReduction")));
    QVERIFY(m_window->selectOperator(QStringLiteral("KNN")));
    QCOMPARE(dialogWidget<QSpinBox>("sbK")->value(), 5);
    dialogWidget<QSpinBox>("sbK")->setValue(7);

    // Another operator is shown before the load, so loadElement() must switch to KNN by itself,
    // going by the name of the element.
    QVERIFY(m_window->selectOperator(QStringLiteral("DatasetReduction")));
    QVERIFY2(m_window->loadElement(element, &error), qPrintable(error));
    QCOMPARE(m_window->currentOperator()->getName(), "KNN");
    QCOMPARE(dialogWidget<QSpinBox>("sbK")->value(), 5);
    // The loaded operator reads the same table.
    ScriptedColumnPicker picker;
    picker.cancel();
    QTest::mouseClick(dialogWidget<QPushButton>("pbVars"), Qt::LeftButton);
    // The CSV binding of pin 0 was made before the save and is not repeated. It has to survive
    // both the switch of operators and the load.
    QCOMPARE(picker.requests().last().known, (QStringList{"id", "x", "y"}));
}

// Parts of an element that cannot be used lead to warnings and the load still succeeds; an element
// that belongs to no operator, or a missing file, makes the load fail.
void tst_StudioWindow::loadReportsWhatItCannotUse() {
    const QString odd = m_files.filePath(QStringLiteral("odd.xml"));
    {
        QFile file(odd);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The text starts with a UTF-8 byte order mark, which the loader has to accept. The braces
        // around the file object close it, and so flush it, before the load reads it.
        file.write("\xEF\xBB\xBF<DatasetReduction newSize='abc' colour='blue'/>");
    }
    QString error;
    QVERIFY2(m_window->loadElement(odd, &error), qPrintable(error));
    QCOMPARE(m_window->currentOperator()->getName(), "DatasetReduction");
    QVERIFY(logHas(QStringLiteral("WARNING: DatasetReduction has no parameter 'colour'")));
    QVERIFY(logHas(QStringLiteral("WARNING: DatasetReduction: the value 'abc' of newSize")));

    // Thousands of names the operator does not know make one line, not one each.
    QByteArray strangers = "<DatasetReduction";
    // Builds the attributes u0='1' to u1999='1', none of which is a parameter of the operator.
    for (int i = 0; i < 2000; ++i)
        strangers += " u" + QByteArray::number(i) + "='1'";
    {
        QFile file(odd);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(strangers + "/>");
    }
    // The earlier 'colour' warning also contains "has no parameter". Without clearing the panel,
    // the count of such lines below would be 2 instead of 1.
    m_window->logPanel()->clear();
    QVERIFY2(m_window->loadElement(odd, &error), qPrintable(error));
    QVERIFY(logHas(QStringLiteral("WARNING: DatasetReduction has no parameter 'u0', 'u1', ")));
    // The line lists the first 20 names, u0 to u19, and counts the rest: 2000 - 20 = 1980.
    QVERIFY(logHas(QStringLiteral("'u19' and 1980 more; they were ignored")));
    QCOMPARE(m_window->logPanel()->lines(MainUI::Warning).filter("has no parameter").size(), 1);

    const QString foreign = m_files.filePath(QStringLiteral("foreign.xml"));
    {
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<Sorter key='x'/>");
    }
    QVERIFY(!m_window->loadElement(foreign, &error));
    QVERIFY2(error.contains(QLatin1String("<Sorter> is not an operator")), qPrintable(error));
    QVERIFY(!m_window->loadElement(m_files.filePath(QStringLiteral("none.xml")), &error));
    // Neither failed load may disturb the window, so the operator from the last good load is still
    // current.
    QCOMPARE(m_window->currentOperator()->getName(), "DatasetReduction");
}

// Loading, showing and saving must pass a value through unchanged even when its box cannot display
// it. Otherwise opening a file and saving it again would silently alter the run.
void tst_StudioWindow::valuesTheFormCannotShowAreKept() {
    const QString path = m_files.filePath(QStringLiteral("knn.xml"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The four numbers all lie below the lower bound of their box, for example k='1' where the
        // box starts at 2. The primary key and the variable x can be shown and cause no warning.
        file.write("<KNN primaryKey='id' k='1' blockSize='1000' maxNeighbour='10' "
                   "optimisticStop='0.3'><StringList><s>x</s></StringList></KNN>");
    }
    QString error;
    QVERIFY2(m_window->loadElement(path, &error), qPrintable(error));
    // Each shown at the bound of its box, and said so once.
    for (const char *line :
         {"WARNING: KNN: the form cannot show '1' of k and shows '2'",
          "WARNING: KNN: the form cannot show '1000' of blockSize and shows '10000'",
          "WARNING: KNN: the form cannot show '10' of maxNeighbour and shows '50'",
          "WARNING: KNN: the form cannot show '0.3' of optimisticStop and shows '0.5'"})
        QVERIFY2(logHas(QLatin1String(line)), line);
    // Exactly four lines, so no value is reported twice and nothing else is warned about.
    QCOMPARE(m_window->logPanel()->lines(MainUI::Warning).size(), 4);

    const QString saved = m_files.filePath(QStringLiteral("saved.xml"));
    QVERIFY2(m_window->saveElement(saved, &error), qPrintable(error));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The saved element holds the loaded numbers, not the bounds shown in the boxes.
    for (const char *attribute :
         {"k='1'", "blockSize='1000'", "maxNeighbour='10'", "optimisticStop='0.3'"})
        QVERIFY2(text.contains(attribute), text.constData());

    // An edit is the user's: stored as shown, while the other values stay.
    dialogWidget<QSpinBox>("sbK")->setValue(3);
    QVERIFY2(m_window->saveElement(saved, &error), qPrintable(error));
    // The element was written a second time, and this file object has already been read to its
    // end. Closing and opening it again reads the new content from the start.
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray edited = file.readAll();
    // The edit replaced k alone; blockSize is still the loaded 1000 although its box shows 10000.
    QVERIFY2(edited.contains("k='3'") && edited.contains("blockSize='1000'"), edited.constData());
}

// Follows the one default that its box cannot display through a complete run. The factor must
// reach the run as 1 although the box shows 2.
void tst_StudioWindow::aDefaultOperatorRunsWithItsDefaults() {
    QVERIFY(m_window->selectOperator(QStringLiteral("DatasetReduction")));
    // Its default group size is below the box's range: kept as it is, and no news for the log.
    QVERIFY(m_window->logPanel()->lines(MainUI::Warning).isEmpty());
    QVERIFY(dialogWidget<QSpinBox>("sbReductionFactor")
                ->toolTip()
                .contains(QLatin1String("until the box is edited, the run uses 1")));
    QString error;
    QVERIFY(m_window->bindInputFile(0, dataFile("reduce_points.csv"), &error));
    ScriptedColumnPicker picker;
    picker.answer({QStringLiteral("id")});
    QTest::mouseClick(dialogWidget<QPushButton>("pbPK"), Qt::LeftButton);
    picker.answer({"a", "b", "c"});
    QTest::mouseClick(dialogWidget<QPushButton>("pbVars"), Qt::LeftButton);
    QVERIFY(runAndWait());
    QCOMPARE(m_window->lastOutcome(), RunOutcome::Succeeded);
    // The run had the command line's parameters: the default factor is not written.
    std::wostringstream element;
    // Had the run taken over the 2 from the box, the stored factor would differ from its default
    // and the attribute would appear in the element.
    m_window->currentOperator()->saveXML(element, QString());
    QVERIFY2(!QString::fromStdWString(element.str()).contains(QLatin1String("reductionFactor")),
             qPrintable(QString::fromStdWString(element.str())));
}

// Starts the program itself with an operator name that contradicts the element in the file. It
// must give up with exit code 1 and a message naming both, instead of picking one of the two.
void tst_StudioWindow::operatorAndElementMustAgree() {
    SKIP_PROCESSES_UNDER_THREAD_SANITIZER();
    const QString path = m_files.filePath(QStringLiteral("reduction.xml"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<DatasetReduction newSize='20'/>");
    }
    QProcess studio;
    studio.start(QStringLiteral(KORALITH_STUDIO),
                 {"--plugin", KORALITH_PLUGIN_PATH, "--operator", "KNN", "--xml", path});
    QVERIFY(studio.waitForFinished(30000));
    QCOMPARE(studio.exitCode(), 1);
    const QString err = QString::fromUtf8(studio.readAllStandardError());
    QVERIFY2(!err.contains(QLatin1String("No such plugin")), qPrintable(err));
    // Compares the end of the error output, so other messages may precede it, but the mismatch has
    // to be the last thing printed.
    QVERIFY2(err.endsWith(QStringLiteral(
                              "koralith-studio: %1 holds a <DatasetReduction> element, not <KNN>\n")
                              .arg(path)),
             qPrintable(err));
}

void tst_StudioWindow::helpAndVersionNeedNoDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("printed");
    // The usage line repeats the program path as it was started, so it is built from the same
    // macro that is used to start the process.
    const QString usage = QStringLiteral("Usage: %1 [options]\n").arg(KORALITH_STUDIO);
    const QString version = QStringLiteral("koralith-studio " KORALITH_VERSION "\n");
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    // The plug-in named here need not exist: a request for help is answered before the other
    // options are acted on.
    QTest::newRow("-h among other options")
        << QStringList{"--operator", "KNN", "--plugin", "none.so", "-h"} << usage;
    // -platform belongs to Qt and names a back end that needs a display. The help has to be
    // printed without that back end being started.
    QTest::newRow("--help after a platform option")
        << QStringList{"-platform", "xcb", "--help"} << usage;
    QTest::newRow("--help-all") << QStringList{"--help-all"} << usage;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("-v") << QStringList{"-v"} << version;
}

// Removes the variables by which Qt finds a display or a platform, so a program that set up its
// windows first could not answer. The environment must be assigned before start(), since the
// process receives it then.
void tst_StudioWindow::helpAndVersionNeedNoDisplay() {
    SKIP_PROCESSES_UNDER_THREAD_SANITIZER();
    QFETCH(QStringList, arguments);
    QFETCH(QString, printed);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    QProcess studio;
    studio.setProcessEnvironment(environment);
    studio.start(QStringLiteral(KORALITH_STUDIO), arguments);
    QVERIFY(studio.waitForFinished(30000));
    const QString err = QString::fromUtf8(studio.readAllStandardError());
    // An exit code means something only after a normal exit, so a crash is ruled out first. The
    // error output goes into the failure message.
    QCOMPARE(studio.exitStatus(), QProcess::NormalExit);
    QVERIFY2(studio.exitCode() == 0, qPrintable(err));
    const QString out = QString::fromUtf8(studio.readAllStandardOutput());
    // Help goes to standard output. Only the start is compared, because the usage line is followed
    // by the list of options.
    QVERIFY2(out.startsWith(printed), qPrintable(out));
    // The option list is expected in the help rows alone; the version rows print a single line.
    if (printed.startsWith(QLatin1String("Usage"))) {
        for (const char *option : {"--plugin <PATH>", "--operator <NAME>", "--xml <FILE>",
                                   "--in <PIN=FILE>", "--run", "--screenshot <PATH>"})
            QVERIFY2(out.contains(QLatin1String(option)), option);
    }
}

void tst_StudioWindow::helpShowsThePage() {
    // Each operator's own page, with its parameters, in a window that does not block the editing.
    // Formatted, each parameter beside the label its dialog gives it; no command-line wording.
    const struct {
        const char *name;
        const char *page;
        // Holds non-ASCII dashes and quotation marks in a narrow string, which is why the
        // comparison converts it with fromUtf8.
        const char *parameterLine;
    } cases[] = {
        {"KNN", "5_10_1_knn_high_speed_action_",
         "distanceDefinition \u2014 \u201cDistance definition:\u201d (integer; default 0; 0 to 4)"},
        {"DatasetReduction", "5_16_3_dataset_reduction_high_",
         "algo \u2014 \u201cAlgorithms:\u201d (integer; default 0; 0 to 3)"},
        {"AssignmentSolver", "5_16_1_assignment_solver_high_",
         "useNameFromList \u2014 \u201cUse the columns whose names are contained inside the column "
         "\"Name of product\" on pin 1. / Use the following columns:\u201d (flag; default 1; 0 or "
         "1)"},
    };
    for (const auto &c : cases) {
        QVERIFY(m_window->selectOperator(QLatin1String(c.name)));
        m_window->findChild<QAction *>(QStringLiteral("actHelp"))->trigger();
        // The help window is found by name as a child of the main window, in each round after the
        // action was triggered for the operator just selected.
        auto *window = m_window->findChild<QDialog *>(QStringLiteral("dlgHelp"));
        QVERIFY(window);
        QVERIFY(window->isVisible());
        // A modal window would lock the dialog whose parameters the page explains.
        QVERIFY(!window->isModal());
        QCOMPARE(lastHelpPage(), QLatin1String(c.page));
        const QString text = m_window->shownHelp();
        // The page opens with the operator's name and a colon, for example "KNN:", so a page left
        // over from the previous round fails here.
        QVERIFY2(text.startsWith(QLatin1String(c.name) + QLatin1Char(':')), qPrintable(text));
        QVERIFY2(text.contains(QString::fromUtf8(c.parameterLine)), qPrintable(text));
        // A parameter without an editor is still listed, with a remark in place of the label.
        QVERIFY2(text.contains(QStringLiteral("version \u2014 not in the dialog")), c.name);
        QVERIFY(!text.contains(QLatin1String("help of")));
        QVERIFY2(!text.contains(QLatin1String("--set")), c.name);
        QVERIFY(saveScreenshot(window, QStringLiteral("studio_help_") + QLatin1String(c.name)));
    }
}

void tst_StudioWindow::longLogLinesWrapAndKeepTheirWholeText() {
    const QString text = QStringLiteral("ERROR cannot find column 'lattitude' on pin 0 (pin 0 has "
                                        "the columns id, name, latitude, longitude, altitude, "
                                        "population, country; the closest is 'latitude')");
    // The message begins with a line break, but the checks below expect the item without it, so
    // the panel has to drop it.
    MainUI::addLog(MainUI::Error, QLatin1Char('\n') + text);
    QVERIFY(logHas(text));
    auto *list = m_window->findChild<QListWidget *>(QStringLiteral("lwLog"));
    QVERIFY(list);
    // The newest message is the last item of the list.
    QListWidgetItem *item = list->item(list->count() - 1);
    QCOMPARE(item->text(), text);
    QCOMPARE(item->toolTip(), text);
    // Wider than the panel, the line takes more rows instead of running off its right edge.
    QVERIFY(list->fontMetrics().horizontalAdvance(text) > list->viewport()->width());
    const QRect shown = list->visualItemRect(item);
    QVERIFY2(shown.right() <= list->viewport()->width(),
             qPrintable(QString::number(shown.right())));
    // A height of at least two text lines shows that the text was wrapped and not cut off with an
    // ellipsis.
    QVERIFY(shown.height() >= 2 * list->fontMetrics().height());
}

// The files are bound before any column is chosen, because the pickers offer the columns of the
// bound files. Failed checks return from here alone, so a caller has to look at
// currentTestFailed() before it goes on.
void tst_StudioWindow::setUpLongAssignmentRun() {
    const QString customers = m_files.filePath(QStringLiteral("customers.csv"));
    const QString products = m_files.filePath(QStringLiteral("products.csv"));
    writeLongAssignmentProblem(customers, products);
    QVERIFY(m_window->selectOperator(QStringLiteral("AssignmentSolver")));
    QString error;
    QVERIFY(m_window->bindInputFile(0, customers, &error));
    QVERIFY(m_window->bindInputFile(1, products, &error));
    ScriptedColumnPicker picker;
    picker.answer({QStringLiteral("CustomerId")});
    QTest::mouseClick(dialogWidget<QPushButton>("pbPK"), Qt::LeftButton);
    picker.answer({"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7"});
    QTest::mouseClick(dialogWidget<QPushButton>("pbProba"), Qt::LeftButton);
    // The high iteration count keeps the search going until a test stops it, so the stop is what
    // ends the run.
    dialogWidget<QSpinBox>("sbHighLevelIteration")->setValue(100000);
}

void tst_StudioWindow::dialogStopButtonEndsASearchDuringARun() {
    setUpLongAssignmentRun();
    if (QTest::currentTestFailed())
        return;

    // Created before the run starts, since the end of the run may be signalled while the message
    // box below is still open.
    QSignalSpy finished(m_window.get(), &StudioWindow::runFinished);
    QVERIFY(m_window->startRun());
    // While the run goes on, parameters are locked but the stop buttons stay usable, and what
    // the dialog disables itself stays disabled afterwards.
    QVERIFY(!dialogWidget<QSpinBox>("sbNIter")->isEnabled());
    QVERIFY(!dialogWidget<QPushButton>("pbPK")->isEnabled());
    QVERIFY(dialogWidget<QPushButton>("pbStop")->isEnabled());
    QVERIFY(dialogWidget<QPushButton>("pbStopMinor")->isEnabled());
    // The palette is locked as well, so the operator cannot be exchanged while the worker uses it.
    QVERIFY(!m_window->findChild<QListWidget *>(QStringLiteral("lwOperators"))->isEnabled());

    // Past the run start (which sets the flags again), the search is under way.
    ActionItem *op = m_window->currentOperator();
    // The worker thread updates this progress value, hence the atomic load. Waiting for 10 also
    // shows that there is a solution under way before the stop is requested.
    QTRY_VERIFY_WITH_TIMEOUT(op->completionField.load() >= 10, kRunTimeoutMs);
    {
        // The click opens a modal box and does not return until that box is closed, so the closer
        // must be in place before it.
        ModalBoxCloser closer;
        QTest::mouseClick(dialogWidget<QPushButton>("pbStop"), Qt::LeftButton);
        QVERIFY(closer.closed());
        QCOMPARE(closer.text(), QStringLiteral("Stopping ASAP..."));
    }
    // The run may end while the box is open, so the signal may be in the spy already.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunTimeoutMs);
    // The search ended early with the best solution so far, which is written.
    QCOMPARE(m_window->lastOutcome(), RunOutcome::Succeeded);
    // One row for each of the 3000 customers: stopping shortens the search, not the output.
    QCOMPARE(m_window->outputTable().rows.size(), 3000);

    QVERIFY(dialogWidget<QSpinBox>("sbNIter")->isEnabled());
    QVERIFY(dialogWidget<QPushButton>("pbPK")->isEnabled());
    // These two were disabled by the dialog's own settings and not by the run. Unlocking after the
    // run has to restore the former state instead of enabling everything.
    QVERIFY(!dialogWidget<QPushButton>("pbMinQuantity")->isEnabled());
    QVERIFY(!dialogWidget<QWidget>("groupBox3")->isEnabled());
    QVERIFY(m_window->findChild<QListWidget *>(QStringLiteral("lwOperators"))->isEnabled());
}

// Stops through the window's own Stop action. The outcome is StoppedWithResult, whereas the
// dialog's stop button ends the search but lets the run count as Succeeded.
void tst_StudioWindow::stopEndsARunInOrder() {
    setUpLongAssignmentRun();
    if (QTest::currentTestFailed())
        return;

    QSignalSpy finished(m_window.get(), &StudioWindow::runFinished);
    QVERIFY(m_window->startRun());
    ActionItem *op = m_window->currentOperator();
    QTRY_VERIFY_WITH_TIMEOUT(op->completionField.load() >= 10, kRunTimeoutMs);

    // The window keeps handling events while the search runs.
    bool handled = false;
    // A timer of 0 ms fires as soon as the window's thread handles events, so it stays silent if
    // the run blocks that thread.
    QTimer::singleShot(0, m_window.get(), [&] { handled = true; });
    QTRY_VERIFY_WITH_TIMEOUT(handled, 2000);
    // The run must still be going at this point, or the handled event would say nothing about the
    // time during the search.
    QVERIFY(m_window->isRunning());
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("studio_running")));

    // The solver ends its search in order and writes its best solution so far for every customer.
    m_window->findChild<QAction *>(QStringLiteral("actStop"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kRunTimeoutMs);
    QCOMPARE(m_window->lastOutcome(), RunOutcome::StoppedWithResult);
    QCOMPARE(m_window->outputTable().rows.size(), 3000);
    QVERIFY(logHas(QStringLiteral("WARNING: Run of AssignmentSolver was stopped and wrote its "
                                  "result so far: 3000 output rows")));
    // Its plot is of that result, and says so.
    const QList<QChart *> charts = m_window->plotPanel()->charts();
    QCOMPARE(charts.size(), 1);
    QVERIFY2(charts[0]->title().contains(QLatin1String("the result so far")),
             qPrintable(charts[0]->title()));
    // After the run the two actions change places: Run is available again and Stop has nothing
    // left to act on.
    QVERIFY(m_window->findChild<QAction *>(QStringLiteral("actRun"))->isEnabled());
    QVERIFY(!m_window->findChild<QAction *>(QStringLiteral("actStop"))->isEnabled());
}

// Takes the plot panel through its states in one window: no run yet, a failed run, then a result
// whose axes are changed by hand.
void tst_StudioWindow::plotSaysWhyOrFollowsTheChosenAxes() {
    PlotPanel *plot = m_window->plotPanel();
    QCOMPARE(plot->text(), QStringLiteral("Run the operator to see its plot here."));
    const QString path = m_files.filePath(QStringLiteral("element.xml"));
    // Writes an element, loads it, binds pin 0 and runs it. A failing check leaves the lambda
    // only, and the file is closed before the load so that its text is on disk.
    auto runElement = [&](const char *element, const char *input) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(element);
        file.close();
        QString error;
        QVERIFY2(m_window->loadElement(path, &error), qPrintable(error));
        QVERIFY2(m_window->bindInputFile(0, dataFile(input), &error), qPrintable(error));
        QVERIFY(runAndWait());
    };

    // A failed run leaves one line in place of the plot, and nothing to save.
    runElement("<KNN primaryKey='id' k='3'><StringList><s>x</s><s>z</s></StringList></KNN>",
               "knn_points.csv");
    // The run fails because the element asks for a column z, while knn_points.csv has id, x and y.
    // runAndWait() still returns true, since the run did end.
    QCOMPARE(m_window->lastOutcome(), RunOutcome::Failed);
    QVERIFY(!plot->hasPlot());
    QCOMPARE(plot->text(), QStringLiteral("No plot: the run failed."));
    QString error;
    // With no plot drawn, saving is refused with a reason, and the button is disabled to match.
    QVERIFY(!plot->savePlot(m_files.filePath(QStringLiteral("none.png")), &error));
    QCOMPARE(error, QStringLiteral("there is no plot to save"));
    QVERIFY(!plot->findChild<QPushButton *>(QStringLiteral("pbSavePlot"))->isEnabled());

    // Three variables are first drawn on their principal axes; the boxes choose others.
    runElement("<DatasetReduction newSize='20' primaryKey='id' algo='2'><StringList><s>a</s>"
               "<s>b</s><s>c</s></StringList></DatasetReduction>",
               "reduce_points.csv");
    QVERIFY2(plot->hasPlot(), qPrintable(plot->text()));
    auto *across = plot->findChild<QComboBox *>(QStringLiteral("cbPlotX"));
    auto *up = plot->findChild<QComboBox *>(QStringLiteral("cbPlotY"));
    QCOMPARE(across->currentText(), QStringLiteral("Principal axis 1"));
    QCOMPARE(up->currentText(), QStringLiteral("Principal axis 2"));
    auto axisTitles = [&] {
        // Asks the panel for its chart at each call, so the helper stays right whether a new
        // choice of axes changes the chart or replaces it.
        const QChart *chart = plot->charts().value(0);
        return chart->axes(Qt::Horizontal).value(0)->titleText() + QLatin1Char('/')
               + chart->axes(Qt::Vertical).value(0)->titleText();
    };
    // Only the beginning is compared, because the part in parentheses depends on the data.
    QVERIFY2(axisTitles().startsWith(QLatin1String("Principal axis 1 (")),
             qPrintable(axisTitles()));
    across->setCurrentText(QStringLiteral("c"));
    up->setCurrentText(QStringLiteral("a"));
    QCOMPARE(axisTitles(), QStringLiteral("c/a"));
    // Choosing other axes must not leave the previous chart beside the new one.
    QCOMPARE(plot->charts().size(), 1);
    // Brings the plot's tab to the front, so that the picture shows the plot laid out at its
    // visible size.
    m_window->showOutputTab(1);
    QVERIFY(saveScreenshot(plot, QStringLiteral("plot_reduction_algo2_c_a")));
}

void tst_StudioWindow::everyOperatorRunsOnTheSampleData_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("screenshot");
    // One string per chart, with the names of its series separated by commas. A series without a
    // legend name is an empty part, so n commas alone stand for n + 1 unnamed series.
    QTest::addColumn<QStringList>("series"); // the plot's series, by chart
    const QString products = "<StringList><s>Mug</s><s>Poster</s><s>Tshirt</s><s>Cap</s>"
                             "<s>Sticker</s></StringList>";
    QTest::newRow("AssignmentSolver")
        << "<AssignmentSolver primaryKey='CustomerId' highLevelIteration='2'>" + products
               + "</AssignmentSolver>"
        << QStringList{"assign_customers.csv", "assign_products.csv"} << "assignment"
        << QStringList{"Given,Maximum quantity"};
    // The Lagrangian start adds a second chart, so this row has two strings where the row before
    // has one.
    QTest::newRow("AssignmentSolver Lagrangian start")
        << "<AssignmentSolver primaryKey='CustomerId' lagrangianStart='1'>" + products
               + "</AssignmentSolver>"
        << QStringList{"assign_customers.csv", "assign_products.csv"} << "assignment_lagrangian"
        << QStringList{"Given,Maximum quantity", "Expected revenue"};
    // The empty string stands for one chart with a single unnamed series, not for a missing plot.
    QTest::newRow("KNN earth")
        << "<KNN primaryKey='city' distanceDefinition='4' k='3'><StringList><s>lat</s>"
           "<s>lon</s></StringList></KNN>"
        << QStringList{"knn_cities.csv"} << "knn_earth" << QStringList{""};
    QTest::newRow("KNN L2") << "<KNN primaryKey='id' k='3'><StringList><s>x</s><s>y</s>"
                               "</StringList></KNN>"
                            << QStringList{"knn_points.csv"} << "knn_l2" << QStringList{""};
    // The leading commas are the unnamed point series; the centres follow as the last series and
    // are the only one with a name.
    QTest::newRow("DatasetReduction algo 3")
        << "<DatasetReduction newSize='20' primaryKey='id' algo='3'><StringList><s>a</s>"
           "<s>b</s><s>c</s></StringList></DatasetReduction>"
        << QStringList{"reduce_points.csv"} << "reduction_algo3"
        << QStringList{",,,,,,,,,,Centres (size: weight)"};
    QTest::newRow("DatasetReduction algo 0")
        << "<DatasetReduction newSize='20' primaryKey='id' reductionFactor='10'><StringList>"
           "<s>a</s><s>b</s><s>c</s></StringList></DatasetReduction>"
        << QStringList{"reduce_points.csv"} << "reduction_algo0" << QStringList{",,,,,,,,,"};
}

// Runs one element per row from file to plot and compares table, series and saved picture. The
// element is loaded before the inputs are bound, because pins belong to the current operator.
void tst_StudioWindow::everyOperatorRunsOnTheSampleData() {
    QFETCH(QString, element);
    QFETCH(QStringList, inputs);
    QFETCH(QString, screenshot);
    QFETCH(QStringList, series);
    const QString path = m_files.filePath(QStringLiteral("element.xml"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(element.toUtf8());
    }
    QString error;
    QVERIFY2(m_window->loadElement(path, &error), qPrintable(error));
    // The position in the list is the pin number, so the order of the files in the data row
    // matters.
    for (int pin = 0; pin < inputs.size(); ++pin)
        QVERIFY2(m_window->bindInputFile(pin, dataFile(qPrintable(inputs[pin])), &error),
                 qPrintable(error));
    QVERIFY(runAndWait());
    QCOMPARE(m_window->lastOutcome(), RunOutcome::Succeeded);
    // Each operator writes one output row per row of pin 0, DatasetReduction included.
    QCOMPARE(m_window->outputTable().rows.size(), csvRows(dataFile(qPrintable(inputs[0]))));
    QVERIFY(saveScreenshot(m_window.get(), "studio_" + screenshot));

    // The run's plot is drawn, with the series of its kind (legend names; empty for none).
    PlotPanel *plot = m_window->plotPanel();
    QVERIFY2(plot->hasPlot(), qPrintable(plot->text()));
    const QList<QChart *> charts = plot->charts();
    QCOMPARE(charts.size(), series.size());
    for (int c = 0; c < charts.size(); ++c) {
        QStringList names;
        int points = 0;
        for (QAbstractSeries *drawn : charts[c]->series()) {
            // A bar series holds several sets, each with its own legend label, so the names come
            // from the sets. Any other series must be an x-y series, whose own name is taken.
            if (auto *bars = qobject_cast<QAbstractBarSeries *>(drawn)) {
                for (QBarSet *set : bars->barSets()) {
                    names.append(set->label());
                    points += int(set->count());
                }
            } else {
                names.append(drawn->name());
                points += int(qobject_cast<QXYSeries *>(drawn)->count());
            }
        }
        // A chart with the right names but without a single point would otherwise pass.
        QVERIFY(points > 0);
        // split() keeps empty parts, so an empty string becomes a list with one empty name and
        // matches one unnamed series.
        QCOMPARE(names, series[c].split(QLatin1Char(',')));
        QVERIFY(!charts[c]->title().isEmpty());
    }
    m_window->showOutputTab(1);
    QVERIFY(saveScreenshot(m_window.get(), "studio_plot_" + screenshot));
    // "Save plot as PNG" writes the charts as they are shown.
    const QString png
        = QDir(QStringLiteral(KORALITH_SCREENSHOT_DIR)).filePath("plot_" + screenshot + ".png");
    QVERIFY2(plot->savePlot(png, &error), qPrintable(error));
    const QImage saved(png);
    // The picture has the size of the chart area on screen. It is compared after the plot tab was
    // shown, since that gives the area its final layout.
    QCOMPARE(saved.size(), plot->findChild<QWidget *>(QStringLiteral("wPlotCharts"))->size());
    QVERIFY(logHas(QStringLiteral("INFO: Plot saved to ") + png));
}

// Provides main() with an application object and runs the private slots in the order of their
// declaration. The moc output follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_StudioWindow)
#include "tst_studio_window.moc"
