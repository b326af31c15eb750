// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/studio_window.h"

#include "host/services/element_file.h"
#include "host/services/operator_help.h"
#include "host/studio/help_page_html.h"
#include "host/studio/input_pins_panel.h"
#include "host/studio/log_panel.h"
#include "host/studio/output_table_model.h"
#include "host/studio/plot_panel.h"
#include "host/studio/plots/assignment_plot.h"
#include "host/studio/run_session.h"

#include "host/lib/value_excerpt.h"
#include "host/services/csv_table.h"
#include "host/services/stream_run_binding.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"
#include "plugin/contract/ui_services.h"
#include "plugin/contract/xml_node.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kIconSize = 32;
// The timer runs at this interval during a run, so the progress bar and row counts are refreshed
// about ten times a second.
constexpr int kProgressPollMs = 100;

// The group is made without a parent: the caller hands it on at once to a splitter, which becomes
// its owner. The layout in turn makes content a child of the group.
QWidget *inGroup(const QString &title, QWidget *content, const char *objectName) {
    auto *group = new QGroupBox(title);
    group->setObjectName(QLatin1String(objectName));
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(content);
    return group;
}

// The text is a predicate, so it fits behind a subject: "Run of X" or "The run" followed by "was
// stopped". The switch has no default; a value outside the enumerators ends in the empty string
// after it.
QString outcomeText(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Succeeded:
        return QStringLiteral("succeeded");
    case RunOutcome::Refused:
        return QStringLiteral("was refused by the operator");
    case RunOutcome::Failed:
        return QStringLiteral("failed");
    case RunOutcome::Stopped:
        return QStringLiteral("was stopped");
    case RunOutcome::StoppedWithResult:
        return QStringLiteral("was stopped and wrote its result so far");
    }
    return QString();
}

} // namespace

// Order matters here. Both build steps come first, because setRunning, fillPalette and
// showOperator touch the actions, palette, pin panel and output model that they create. When
// nothing was loaded, the explicit setRunning(false) is what greys the actions, since showOperator
// is then not called.
StudioWindow::StudioWindow(const QString &pluginPath, QWidget *parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("StudioWindow"));
    setWindowTitle(tr("Koralith Studio"));
    resize(1400, 900);
    buildActions();
    buildLayout();

    QString error;
    if (m_loader.load(pluginPath, &error)) {
        logLine(
            MainUI::Information,
            tr("Loaded %1 operator(s) from %2").arg(m_loader.operators().size()).arg(pluginPath));
    } else {
        logLine(MainUI::Error, QStringLiteral("\nERROR cannot load the plug-in module: ") + error);
    }
    // Both lists are as long as the registry, so one index serves for the palette row, the
    // registry entry, the edited operator and its unshown values. The operator slots start null,
    // and showOperator fills them on first use.
    m_operators.resize(m_loader.operators().size());
    m_unshown.resize(m_operators.size());
    fillPalette();
    setRunning(false);
    if (!m_operators.empty())
        showOperator(0);
}

// The dialog and the pin panel are child widgets, which the base class destroys after this class's
// members, m_operators among them. Without the explicit removal and forget calls they would
// outlive the operators they point at.
StudioWindow::~StudioWindow() {
    m_run.reset(); // stops a run still going and waits for it
    removeDialog();
    for (const auto &op : m_operators)
        m_pins->forget(op.get());
}

void StudioWindow::buildActions() {
    // The window owns the actions. An empty QKeySequence leaves an action without a shortcut.
    auto action = [this](const QString &text, const char *name, const QKeySequence &keys) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        return a;
    };
    m_runAction = action(tr("&Run"), "actRun", Qt::Key_F5);
    m_stopAction = action(tr("&Stop"), "actStop", Qt::SHIFT | Qt::Key_F5);
    m_saveOutputAction = action(tr("Save &output as CSV..."), "actSaveOutput", QKeySequence());
    m_saveElementAction = action(tr("&Save parameters..."), "actSaveElement", QKeySequence::Save);
    m_loadElementAction = action(tr("&Open parameters..."), "actLoadElement", QKeySequence::Open);
    m_helpAction = action(tr("Operator &help"), "actHelp", QKeySequence::HelpContents);
    auto *quit = action(tr("&Quit"), "actQuit", QKeySequence::Quit);

    connect(m_runAction, &QAction::triggered, this, [this] { startRun(); });
    connect(m_stopAction, &QAction::triggered, this, &StudioWindow::stopRun);
    connect(m_saveOutputAction, &QAction::triggered, this, &StudioWindow::chooseOutputFile);
    connect(m_saveElementAction, &QAction::triggered, this, &StudioWindow::chooseElementToSave);
    connect(m_loadElementAction, &QAction::triggered, this, &StudioWindow::chooseElementToLoad);
    connect(m_helpAction, &QAction::triggered, this, &StudioWindow::showOperatorHelp);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(m_loadElementAction);
    file->addAction(m_saveElementAction);
    file->addSeparator();
    file->addAction(m_saveOutputAction);
    file->addSeparator();
    file->addAction(quit);
    QMenu *run = menuBar()->addMenu(tr("&Run"));
    run->addAction(m_runAction);
    run->addAction(m_stopAction);
    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->addAction(m_helpAction);

    QToolBar *bar = addToolBar(tr("Run"));
    bar->setObjectName(QStringLiteral("tbMain"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(m_runAction);
    bar->addAction(m_stopAction);
    bar->addSeparator();
    bar->addAction(m_loadElementAction);
    bar->addAction(m_saveElementAction);
    bar->addAction(m_saveOutputAction);
    bar->addSeparator();
    bar->addAction(m_helpAction);
}

void StudioWindow::buildLayout() {
    // Left: the palette of operators and what the chosen one does.
    auto *paletteBox = new QWidget;
    auto *paletteLayout = new QVBoxLayout(paletteBox);
    paletteLayout->setContentsMargins(0, 0, 0, 0);
    m_palette = new QListWidget;
    m_palette->setObjectName(QStringLiteral("lwOperators"));
    m_palette->setIconSize(QSize(kIconSize, kIconSize));
    m_palette->setSpacing(2);
    paletteLayout->addWidget(m_palette, 1);
    m_description = new QLabel;
    m_description->setObjectName(QStringLiteral("lbDescription"));
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setMinimumHeight(90);
    paletteLayout->addWidget(m_description);
    // The signal carries -1 when no row is current; showOperator ignores that.
    connect(m_palette, &QListWidget::currentRowChanged, this, &StudioWindow::showOperator);

    // Right, top: the operator's dialog beside its input files.
    m_properties = new QScrollArea;
    m_properties->setObjectName(QStringLiteral("saProperties"));
    // The dialog is stretched to the width and height of the scroll area, and scroll bars appear
    // once it cannot shrink further.
    m_properties->setWidgetResizable(true);
    m_properties->setFrameShape(QFrame::NoFrame);
    m_pins = new InputPinsPanel;
    m_pins->setObjectName(QStringLiteral("wInputPins"));
    connect(m_pins, &InputPinsPanel::message, this, &StudioWindow::logLine);
    auto *editing = new QSplitter(Qt::Horizontal);
    editing->addWidget(inGroup(tr("Properties"), m_properties, "gbProperties"));
    editing->addWidget(inGroup(tr("Input tables"), m_pins, "gbInputs"));
    editing->setSizes({780, 360});

    // Right, middle and bottom: the output table and the log.
    auto *output = new QWidget;
    auto *outputLayout = new QVBoxLayout(output);
    outputLayout->setContentsMargins(0, 0, 0, 0);
    m_outputModel = new OutputTableModel(this);
    m_outputView = new QTableView;
    m_outputView->setObjectName(QStringLiteral("tvOutput"));
    m_outputView->setModel(m_outputModel);
    m_outputView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_outputView->verticalHeader()->setDefaultSectionSize(22);
    outputLayout->addWidget(m_outputView);
    m_outputSummary = new QLabel(tr("No output yet."));
    m_outputSummary->setObjectName(QStringLiteral("lbOutputSummary"));
    outputLayout->addWidget(m_outputSummary);
    m_plot = new PlotPanel;
    m_plot->setObjectName(QStringLiteral("wPlot"));
    connect(m_plot, &PlotPanel::message, this, &StudioWindow::logLine);
    m_outputTabs = new QTabWidget;
    m_outputTabs->setObjectName(QStringLiteral("twOutput"));
    m_outputTabs->addTab(output, tr("Table"));
    m_outputTabs->addTab(m_plot, tr("Plot"));
    m_log = new LogPanel;
    // The operator's counted steps ("Distances 20000/1000000 computed") give the run's progress.
    connect(
        m_log, &LogPanel::lineLogged, this,
        [this](int, const QString &text) {
            if (!m_run)
                return;
            // The clock counts milliseconds and the step wants seconds: 1500 becomes 1.5. The time
            // is that of delivery here, not of the moment the line was logged.
            m_step.noteLine(text, double(m_runClock.elapsed()) / 1000);
        },
        Qt::QueuedConnection);

    // The output and the log side by side, so the dialog above keeps its height; the output, with
    // its plot, takes the most of the width.
    auto *results = new QSplitter(Qt::Horizontal);
    results->addWidget(inGroup(tr("Output pin 0"), m_outputTabs, "gbOutput"));
    results->addWidget(inGroup(tr("Log"), m_log, "gbLog"));
    // These are shares rather than fixed widths: the splitter scales them to the room it has. The
    // pair is the same as for the editing row above, so the two dividers start in line where the
    // minimum widths allow it.
    results->setSizes({780, 360});

    auto *right = new QSplitter(Qt::Vertical);
    right->addWidget(editing);
    right->addWidget(results);
    right->setSizes({440, 400});

    auto *main = new QSplitter(Qt::Horizontal);
    main->addWidget(inGroup(tr("Operators"), paletteBox, "gbOperators"));
    main->addWidget(right);
    main->setSizes({220, 1180});
    setCentralWidget(main);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("pbProgress"));
    // The range matches the 0 to 100 that pollProgress clamps to. In the format below, %p is Qt's
    // placeholder for the percentage and the second % is literal, giving "45% done".
    m_progress->setRange(0, 100);
    m_progress->setFormat(tr("%p% done"));
    m_progress->setMaximumWidth(220);
    m_rowCounts = new QLabel;
    m_rowCounts->setObjectName(QStringLiteral("lbRowCounts"));
    statusBar()->addPermanentWidget(m_rowCounts);
    statusBar()->addPermanentWidget(m_progress);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressPollMs);
    // The timer is only set up here; startRun starts it and onRunFinished stops it.
    connect(m_progressTimer, &QTimer::timeout, this, &StudioWindow::pollProgress);
}

// Rows are added in registry order and must stay so, because showOperator takes the row number as
// the registry index.
void StudioWindow::fillPalette() {
    for (const auto &op : m_loader.operators()) {
        const QString name = QString::fromUtf8(op->getName());
        // Giving the list as parent appends the item to it, so no addItem call is needed.
        auto *item = new QListWidgetItem(QIcon(op->getIcon(kIconSize)), name, m_palette);
        item->setToolTip(op->getDescription());
        item->setData(Qt::UserRole, name);
    }
    m_description->setText(m_loader.operators().empty() ? tr("No operators: see the log.")
                                                        : tr("Choose an operator."));
}

// Null has two causes: nothing has been shown yet (m_current is -1), or the shown operator could
// not be created and its slot is still empty. Callers have to check for it.
ActionItem *StudioWindow::currentOperator() const {
    return m_current >= 0 ? m_operators[std::size_t(m_current)].get() : nullptr;
}

// Refused while a run is going, because the run works on the operator that is current now.
bool StudioWindow::selectOperator(const QString &name) {
    if (m_run)
        return false;
    const QStringList names = m_loader.operatorNames();
    const int index = int(names.indexOf(name));
    if (index < 0)
        return false;
    m_palette->setCurrentRow(index); // shows it through currentRowChanged
    // The list sends no signal when the row was current already, so that case has to be shown
    // directly.
    if (m_current != index)
        showOperator(index);
    return true;
}

// Creates the operator on first use, swaps the dialog and re-evaluates the actions. Calls during a
// run or with an index out of range do nothing. A slot that is filled already is reused, which is
// how parameters survive a switch to another operator and back.
void StudioWindow::showOperator(int index) {
    if (m_run || index < 0 || index >= int(m_operators.size()))
        return;
    std::unique_ptr<ActionItem> &slot = m_operators[std::size_t(index)];
    if (!slot) {
        // The registry's own object serves as the factory: given an empty element it builds a
        // separate instance with default parameters, and that instance is the one edited and run.
        slot.reset(
            m_loader.operators()[std::size_t(index)]->createFromXML(XMLNode::emptyNode(), nullptr));
        noteUnshownValues(index);
    }
    removeDialog();
    m_current = index;
    ActionItem *op = slot.get();
    {
        // Without the blocker, moving the row would send currentRowChanged and enter this method a
        // second time.
        const QSignalBlocker quiet(m_palette);
        m_palette->setCurrentRow(index);
    }
    // m_current already names the entry, but its slot is null, so currentOperator returns null and
    // setRunning disables run, save and help. Showing the entry again tries the creation again.
    if (!op) {
        logLine(MainUI::Error, tr("\nERROR the operator could not be created"));
        setRunning(false);
        return;
    }
    // The three texts go into one arg call, which replaces the placeholders in a single pass. With
    // chained calls, a "%2" inside a description would be taken for a placeholder.
    m_description->setText(tr("%1\n\nCategories: %2\nKeywords: %3")
                               .arg(op->getDescription(),
                                    op->getCategories().join(QLatin1String(", ")),
                                    op->getKeywords().join(QLatin1String(", "))));
    m_pins->setOperator(op);
    // The dialog is made without a parent; setWidget below hands it to the scroll area, which then
    // owns it until removeDialog takes it out.
    m_dialog = op->createDialog(nullptr);
    if (m_dialog) {
        m_properties->setWidget(m_dialog);
    } else {
        auto *none
            = new QLabel(tr("%1 has no parameter dialog.").arg(QString::fromUtf8(op->getName())));
        none->setAlignment(Qt::AlignCenter);
        m_properties->setWidget(none);
    }
    setWindowTitle(tr("Koralith Studio - %1").arg(QString::fromUtf8(op->getName())));
    // Nothing has stopped here: the call brings the actions in line with the operator now shown.
    setRunning(false);
}

// Also clears away the label shown for an operator without a dialog, since that sits in the same
// scroll area. Safe to call when the area is empty: takeWidget then returns null and deleting null
// does nothing.
void StudioWindow::removeDialog() {
    // The dialog points at its operator, so it goes first.
    delete m_properties->takeWidget();
    m_dialog = nullptr;
    // The list must be empty for the next dialog, because setEditorsLocked takes a filled list to
    // mean that the editors are locked already.
    m_lockedEditors.clear();
}

// Deletes the dialog while its operator still exists, moves the files while both operators exist,
// and only then lets the assignment destroy the old one. Pointers taken from currentOperator
// before the call dangle afterwards, so callers must fetch it again. No run may be going: it would
// lose its operator.
void StudioWindow::replaceOperator(int index, std::unique_ptr<ActionItem> op) {
    std::unique_ptr<ActionItem> &slot = m_operators[std::size_t(index)];
    if (index == m_current)
        removeDialog();
    if (slot)
        m_pins->moveFiles(slot.get(), op.get()); // the new one reads the same tables
    slot = std::move(op);
    m_current = -1;
    showOperator(index);
}

// Replaces the stored list for this index, so it has to run after the slot holds its new operator.
// A null operator gets an empty list.
void StudioWindow::noteUnshownValues(int index) {
    ActionItem *op = m_operators[std::size_t(index)].get();
    m_unshown[std::size_t(index)] = op ? findUnshownValues(*op) : QVector<UnshownValue>();
    for (const UnshownValue &value : m_unshown[std::size_t(index)]) {
        // A default is kept all the same, but it is no news: its box's tooltip says so.
        if (!value.stored.isNull())
            logLine(MainUI::Warning, unshownValueWarning(QString::fromUtf8(op->getName()), value));
    }
}

// Three results are possible. An error is logged and gives false, with the operator left in place.
// A rebuilt operator replaces the current one, dialog included. Neither of the two means nothing
// had to be replaced. With no dialog there is nothing to store, which counts as success.
bool StudioWindow::applyDialogEdits() {
    ActionItem *op = currentOperator();
    if (!m_dialog || !op)
        return true;
    QString error;
    // The list of unshown values goes in by pointer, and noteUnshownValues is not called after the
    // replacement, so warnings given earlier are not logged again after an edit.
    std::unique_ptr<ActionItem> rebuilt
        = applyEditsKeepingUnshown(*op, *m_dialog, &m_unshown[std::size_t(m_current)], &error);
    if (!error.isEmpty()) {
        logLine(MainUI::Error, QStringLiteral("\nERROR ") + error);
        return false;
    }
    if (rebuilt)
        replaceOperator(m_current, std::move(rebuilt));
    return true;
}

bool StudioWindow::bindInputFile(int pin, const QString &path, QString *error) {
    if (m_run) {
        *error = tr("a run is going on");
        return false;
    }
    return m_pins->bindFile(pin, path, error);
}

// Works in two stages. First the edits are stored and the input files opened; a failure there
// returns before anything shown is touched, so the last run's table and plot stay. Only then are
// the displays cleared and the session built and started.
bool StudioWindow::startRun() {
    if (m_run || !currentOperator())
        return false;
    if (!applyDialogEdits()) // what is still typed in a box belongs to the run
        return false;
    // Fetched only now, because applyDialogEdits may have put a new operator in place of the old
    // one.
    ActionItem *op = currentOperator();

    const QString name = QString::fromUtf8(op->getName());
    auto binding = std::make_unique<StreamRunBinding>();
    for (int pin = 0; pin < op->inputPinCount; ++pin) {
        const QString path = m_pins->fileOf(pin);
        if (path.isEmpty()) {
            logLine(MainUI::Error, tr("\nERROR input pin %1 of %2 has no CSV file: choose one "
                                      "under \"Input tables\"")
                                       .arg(pin)
                                       .arg(name));
            return false;
        }
        QString error;
        std::unique_ptr<CsvTableSource> source
            = CsvTableSource::open(path, m_pins->separator(), &error);
        if (!source) {
            logLine(MainUI::Error, QStringLiteral("\nERROR ") + error);
            return false;
        }
        binding->setInput(pin, std::move(source));
    }
    auto sink = std::make_unique<MemoryTableSink>();
    // The sink itself moves into the binding and with it into the session. This plain pointer goes
    // along so that the session can still reach the table; it owns nothing.
    MemoryTableSink *output = sink.get();
    binding->setOutput(0, std::move(sink));

    // Taken at the start so that the plot drawn at the end belongs to the parameters and files
    // this run began with.
    recordRunStart(*op);
    m_outputModel->setTable(MemoryTable());
    m_outputSummary->setText(tr("Running..."));
    m_plot->showText(tr("Running..."));
    // Cleared before the first poll, which would otherwise show the percentage the operator was
    // left with by its previous run.
    op->completionField.store(0);
    m_runClock.start();
    m_step = StepProgress();
    // The previous session is destroyed here, well after the signal it sent has been dealt with.
    m_finishedRun.reset();
    m_run = std::make_unique<RunSession>(*op, std::move(binding), output);
    // Connected before start, so that even a run that ends at once is noticed. The editors are
    // likewise locked before the worker begins to read the parameters.
    connect(m_run.get(), &RunSession::finished, this, &StudioWindow::onRunFinished);
    setRunning(true);
    logLine(MainUI::Information, tr("Run of %1 started").arg(name));
    m_run->start();
    m_progressTimer->start();
    // Fills in the row counts at once instead of after the timer's first interval.
    pollProgress();
    return true;
}

// Only asks for the stop and returns; m_run stays set until onRunFinished. The isFinished check
// covers a run that has ended but whose signal has not been handled yet.
void StudioWindow::stopRun() {
    if (!m_run || m_run->isFinished())
        return;
    m_run->stop();
    // Keeps a second click from repeating the request; setRunning enables the action again for the
    // next run.
    m_stopAction->setEnabled(false);
    logLine(MainUI::Information, tr("Stop requested: the run ends at its next check"));
}

// Starts from a fresh record, so nothing of the last run's outcome or output is carried over;
// onRunFinished adds those for this run.
void StudioWindow::recordRunStart(ActionItem &op) {
    m_runRecord = RunRecord();
    m_runRecord.operatorName = QString::fromUtf8(op.getName());
    QString error;
    const XMLNode element = savedElement(op, &error);
    for (const auto &[name, value] : attributesOf(element))
        m_runRecord.parameters.insert(name, value);
    m_runRecord.list = element.stringList();
    // One entry is added per pin in order, so the position in the list is the pin number.
    for (int pin = 0; pin < op.inputPinCount; ++pin)
        m_runRecord.inputFiles.append(m_pins->fileOf(pin));
    m_runRecord.separator = m_pins->separator();
}

// Must do its reading through m_run before handing the session to m_finishedRun. The outcome
// decides whether there is a table to show; the record, plot and actions are then brought up to
// date in either case.
void StudioWindow::onRunFinished() {
    m_progressTimer->stop();
    // One last poll while m_run is still set, to show the final row counts, which may have changed
    // since the last tick.
    pollProgress();
    // Overrides the percentage just polled: a run that succeeded after reporting 97 ends at 100,
    // and one stopped at 40 goes back to 0, even if it wrote a partial result.
    m_progress->setValue(m_run->outcome() == RunOutcome::Succeeded ? 100 : 0);
    ActionItem *op = currentOperator();
    const QString name = op ? QString::fromUtf8(op->getName()) : QString();
    m_lastOutcome = m_run->outcome();
    const QString hostError = m_run->hostError();
    if (!hostError.isEmpty())
        logLine(MainUI::Error, QStringLiteral("\nERROR ") + hostError);
    if (m_lastOutcome == RunOutcome::Succeeded || m_lastOutcome == RunOutcome::StoppedWithResult) {
        const MemoryTable &table = m_run->output();
        m_outputModel->setTable(table);
        m_outputView->resizeColumnsToContents();
        m_outputSummary->setText(
            tr("%1 rows, %2 columns").arg(table.rows.size()).arg(table.columns.size()));
        const QString headline = headlineText(m_run->headline());
        // A partial result is shown like a full one, but its line is logged as a warning so that
        // it stands out.
        logLine(m_lastOutcome == RunOutcome::Succeeded ? MainUI::Information : MainUI::Warning,
                tr("Run of %1 %2: %3 output rows%4")
                    .arg(name, outcomeText(m_lastOutcome))
                    .arg(table.rows.size())
                    .arg(headline.isEmpty() ? QString() : QStringLiteral("; ") + headline));
    } else {
        // A stopped or failed run leaves no table behind, so nothing half-made can be saved.
        m_outputSummary->setText(tr("The run %1; no output.").arg(outcomeText(m_lastOutcome)));
        // A stop is what the user asked for, hence a warning; a refusal or a failure is logged as
        // an error.
        logLine(m_lastOutcome == RunOutcome::Stopped ? MainUI::Warning : MainUI::Error,
                tr("Run of %1 %2").arg(name, outcomeText(m_lastOutcome)));
    }
    m_runRecord.outcome = m_lastOutcome;
    // After a run without a result this is the empty table that startRun put in the model, so the
    // plot gets no rows from an earlier run.
    m_runRecord.output = m_outputModel->table();
    noteBoundHeadline(m_run->headline(), &m_runRecord);
    m_plot->showRun(m_runRecord);
    // The session is the sender of this very signal: it is kept until the next run starts.
    m_finishedRun = std::move(m_run);
    setRunning(false);
    // By now isRunning is false and the table, the plot and the actions show the finished run.
    emit runFinished();
    // Completes a close that closeEvent put off. With m_run empty, the second close event is
    // accepted.
    if (m_closeWhenStopped)
        close();
}

// Called by the timer, and directly at the start and the end of a run. Without a run the row
// counts keep their last text.
void StudioWindow::pollProgress() {
    if (ActionItem *op = currentOperator())
        m_progress->setValue(std::clamp(op->completionField.load(), 0, 100));
    if (m_run) {
        const double seconds = double(m_runClock.elapsed()) / 1000;
        // A finished run's steps are over: what stays is what went through, and how long.
        m_rowCounts->setText(progressLine(m_run->rowsRead(), m_run->rowsWritten(), seconds,
                                          m_run->isFinished() ? QString() : m_step.text(seconds)));
    }
}

// Enables the actions from three things: whether a run is going, whether there is a current
// operator, and whether there is output. It has to be called again whenever one of them changes.
void StudioWindow::setRunning(bool running) {
    const bool haveOperator = currentOperator() != nullptr;
    m_palette->setEnabled(!running);
    m_pins->setEnabled(!running);
    m_runAction->setEnabled(!running && haveOperator);
    m_stopAction->setEnabled(running);
    // Needs no current operator, since the element in the file names the operator it belongs to.
    m_loadElementAction->setEnabled(!running && pluginLoaded());
    m_saveElementAction->setEnabled(!running && haveOperator);
    // Columns are what counts, not rows: a result with a header and no rows can still be saved.
    m_saveOutputAction->setEnabled(!running && !m_outputModel->table().columns.isEmpty());
    m_helpAction->setEnabled(haveOperator);
    setEditorsLocked(running);
}

void StudioWindow::setEditorsLocked(bool locked) {
    if (!locked) {
        // Only editors locked below are enabled again. The pointers turn null if the dialog
        // deleted an editor in the meantime, and those are skipped.
        for (const QPointer<QWidget> &editor : std::as_const(m_lockedEditors)) {
            if (editor)
                editor->setEnabled(true);
        }
        m_lockedEditors.clear();
        return;
    }
    if (!m_dialog || !m_lockedEditors.isEmpty())
        return;
    // The run reads the parameters on the worker thread, so they must not change under it.
    // A dialog's stop buttons are how a user ends a search early; they stay usable. Only
    // editors the dialog enabled itself are touched, so its own enabling rules survive.
    for (QWidget *editor : m_dialog->findChildren<QWidget *>()) {
        const QString name = editor->objectName();
        // Only the editors themselves are locked. Disabling a group or page around them would grey
        // out the stop buttons inside it too.
        const bool isEditor
            = qobject_cast<QAbstractButton *>(editor) || qobject_cast<QAbstractSpinBox *>(editor)
              || qobject_cast<QLineEdit *>(editor) || qobject_cast<QComboBox *>(editor);
        // Names with "qt_" belong to parts Qt builds into its widgets, such as the line edit of a
        // spin box, which follow their parent. WA_ForceDisabled marks a widget disabled in its own
        // right; one that is grey merely because its parent is disabled lacks it, so it is locked,
        // and unlocking leaves it under its parent's rule.
        if (!isEditor || name.isEmpty() || name.startsWith(QLatin1String("qt_"))
            || name.startsWith(QLatin1String("pbStop"))
            || editor->testAttribute(Qt::WA_ForceDisabled))
            continue;
        editor->setEnabled(false);
        m_lockedEditors.append(editor);
    }
}

void StudioWindow::showOutputTab(int tab) { m_outputTabs->setCurrentIndex(tab); }

const MemoryTable &StudioWindow::outputTable() const { return m_outputModel->table(); }

bool StudioWindow::saveOutput(const QString &path, QString *error) {
    // Written with the separator chosen for the input tables, so the output can be read back with
    // the same setting.
    if (!saveTableAsCsv(m_outputModel->table(), path, m_pins->separator(), error))
        return false;
    logLine(MainUI::Information, tr("Output saved to %1").arg(path));
    return true;
}

// Stores the dialog's pending edits first, so the file holds what the user sees. That may replace
// the operator, which is why it is fetched again before saving.
bool StudioWindow::saveElement(const QString &path, QString *error) {
    if (!currentOperator()) {
        *error = tr("no operator is chosen");
        return false;
    }
    if (!applyDialogEdits()) {
        *error = tr("the dialog's values could not be stored (see the log)");
        return false;
    }
    ActionItem *op = currentOperator();
    if (!saveElementFile(*op, path, error))
        return false;
    logLine(MainUI::Information,
            tr("Parameters of %1 saved to %2").arg(QString::fromUtf8(op->getName()), path));
    return true;
}

// The checks that can fail come before replaceOperator, so a refused file leaves the present
// operator and its dialog as they were. The element's name picks the operator, which need not be
// the one shown; an empty operatorName accepts whichever the plug-in has.
bool StudioWindow::loadElement(const QString &path, QString *error, const QString &operatorName) {
    if (m_run) {
        *error = tr("a run is going on");
        return false;
    }
    XMLNode node;
    if (!readElementFile(path, &node, error))
        return false;
    const QString name = node.getName();
    if (!operatorName.isEmpty() && name != operatorName) {
        *error = tr("%1 holds a <%2> element, not <%3>").arg(path, name, operatorName);
        return false;
    }
    const int index = int(m_loader.operatorNames().indexOf(name));
    if (index < 0) {
        *error = tr("%1: <%2> is not an operator of the plug-in (it has %3)")
                     .arg(path, name, m_loader.operatorNames().join(QLatin1String(", ")));
        return false;
    }
    // Collects what did not fit the operator. Such problems do not fail the load: they are logged
    // below and the operator is used all the same.
    ElementReading reading;
    std::unique_ptr<ActionItem> op(
        operatorFromElement(*m_loader.operators()[std::size_t(index)], node, &reading));
    if (!op) {
        *error = tr("%1: %2 could not be built from the element").arg(path, name);
        return false;
    }
    // The unknown names in one line: an element may hold thousands, and a line each would
    // bury the log (and take the list long to lay out).
    QStringList unknown;
    for (const ElementProblem &problem : reading.problems) {
        if (problem.unknownAttribute())
            unknown.append(problem.attribute);
        else
            logLine(MainUI::Warning, tr("%1: the value '%2' of %3 is not %4; the default was used")
                                         .arg(name, valueExcerpt(problem.value),
                                              valueExcerpt(problem.attribute), problem.expected));
    }
    if (!unknown.isEmpty())
        logLine(MainUI::Warning, (unknown.size() == 1 ? tr("%1 has no parameter %2; it was ignored")
                                                      : tr("%1 has no parameter %2; they were "
                                                           "ignored"))
                                     .arg(name, quotedNames(unknown)));

    replaceOperator(index, std::move(op));
    // Must follow the replacement, as it reads the operator from its slot. Until then the list
    // still describes the old operator, and applyDialogEdits relies on it to keep values the form
    // cannot show.
    noteUnshownValues(index);
    logLine(MainUI::Information, tr("Parameters of %1 loaded from %2").arg(name, path));
    return true;
}

// The window is built on the first call and reused later, with new title and text. A null help
// text means failure: the reason then goes to the log and is shown in place of the page.
void StudioWindow::showOperatorHelp() {
    ActionItem *op = currentOperator();
    if (!op)
        return;
    QString error;
    const QString text = operatorHelpText(*op, &error);
    if (text.isNull())
        logLine(MainUI::Warning, error);
    if (!m_helpWindow) {
        m_helpWindow = new QDialog(this);
        m_helpWindow->setObjectName(QStringLiteral("dlgHelp"));
        m_helpWindow->setModal(false);
        auto *layout = new QVBoxLayout(m_helpWindow);
        m_helpText = new QTextBrowser(m_helpWindow);
        m_helpText->setObjectName(QStringLiteral("teHelp"));
        // A click on a link leaves the page where it is instead of loading the target.
        m_helpText->setOpenLinks(false);
        // About eighty characters of running text a line, as a page is read best.
        m_helpWindow->resize(m_helpText->fontMetrics().averageCharWidth() * 84 + 80, 680);
        layout->addWidget(m_helpText);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, m_helpWindow);
        // The Close button has the reject role, hence this signal. Hiding keeps the window and its
        // text for the next call and for shownHelp.
        connect(buttons, &QDialogButtonBox::rejected, m_helpWindow, &QDialog::hide);
        layout->addWidget(buttons);
    }
    m_helpWindow->setWindowTitle(tr("Operator help - %1").arg(QString::fromUtf8(op->getName())));
    // The page names each parameter as the dialog beside it labels it.
    if (text.isNull())
        m_helpText->setPlainText(error);
    else
        m_helpText->setHtml(
            helpPageHtml(text, m_dialog ? parameterLabels(m_dialog) : QHash<QString, QString>()));
    m_helpWindow->show();
    // Brings the window to the front if it was open already but covered.
    m_helpWindow->raise();
}

QString StudioWindow::shownHelp() const {
    return m_helpText ? m_helpText->toPlainText() : QString();
}

// If the run has ended but its signal is still waiting, stopRun does nothing, and the pending
// onRunFinished closes the window all the same.
void StudioWindow::closeEvent(QCloseEvent *event) {
    if (!m_run) {
        event->accept();
        return;
    }
    // Closing mid-run would pull the operator from under its worker: stop it, close after.
    m_closeWhenStopped = true;
    stopRun();
    event->ignore();
}

void StudioWindow::logLine(int level, const QString &text) { MainUI::addLog(level, text); }

// A cancelled file dialog returns an empty path, and nothing happens. The reason for a failure is
// passed back by saveOutput and logged here, so other callers can report it their own way.
void StudioWindow::chooseOutputFile() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save output as CSV"), QString(),
                                                      tr("CSV files (*.csv);;All files (*)"));
    QString error;
    if (!path.isEmpty() && !saveOutput(path, &error))
        logLine(MainUI::Error, QStringLiteral("\nERROR ") + error);
}

void StudioWindow::chooseElementToSave() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Save parameters"), QString(),
                                                      tr("XML files (*.xml);;All files (*)"));
    QString error;
    if (!path.isEmpty() && !saveElement(path, &error))
        logLine(MainUI::Error, QStringLiteral("\nERROR ") + error);
}

// Gives no operator name, so a file for another operator of the plug-in is accepted and the window
// switches to that operator.
void StudioWindow::chooseElementToLoad() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open parameters"), QString(),
                                                      tr("XML files (*.xml);;All files (*)"));
    QString error;
    if (!path.isEmpty() && !loadElement(path, &error))
        logLine(MainUI::Error, QStringLiteral("\nERROR ") + error);
}
