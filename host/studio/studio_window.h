// SPDX-License-Identifier: LicenseRef-Koralith
// The desktop host window: the plug-in's operators, the chosen one's dialog, its input files,
// runs on a worker thread with the live log, and the output table.
#pragma once

#include "host/services/memory_table.h"
#include "host/services/plugin_loader.h"
#include "host/services/progress_text.h"
#include "host/services/run_driver.h"
#include "host/studio/plots/run_record.h"
#include "host/studio/unshown_values.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <vector>

class ActionItem;
class InputPinsPanel;
class LogPanel;
class OutputTableModel;
class PlotPanel;
class QAction;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QDialog;
class QTextBrowser;
class QProgressBar;
class QScrollArea;
class QTabWidget;
class QTableView;
class QTimer;
class RunSession;
class UpdateClassWidget;

class StudioWindow : public QMainWindow {
    Q_OBJECT
public:
    /// Loads the plug-in module at pluginPath; a failure is shown in the log and the palette
    /// stays empty.
    explicit StudioWindow(const QString &pluginPath, QWidget *parent = nullptr);
    ~StudioWindow() override;

    bool pluginLoaded() const { return !m_loader.operators().empty(); }
    QStringList operatorNames() const { return m_loader.operatorNames(); }

    /// Creates a new operator of that name with default parameters and shows its dialog.
    /// Shows the operator of that name, creating it with default parameters the first time;
    /// an operator keeps its parameters and input files while another one is shown.
    bool selectOperator(const QString &name);
    ActionItem *currentOperator() const;
    UpdateClassWidget *currentDialog() const { return m_dialog; }

    /// Binds input pin of the current operator to a CSV file; false with *error.
    bool bindInputFile(int pin, const QString &path, QString *error);

    /// Starts a run of the current operator; false (with the reason in the log) when it cannot.
    bool startRun();
    /// Asks the run to stop; it ends in its orderly way and runFinished follows.
    void stopRun();
    bool isRunning() const { return m_run != nullptr; }
    /// The outcome of the last run that finished.
    RunOutcome lastOutcome() const { return m_lastOutcome; }

    /// The output of the last run that succeeded (empty after a failed or stopped one).
    const MemoryTable &outputTable() const;
    bool saveOutput(const QString &path, QString *error);

    /// The current operator's element, as the graph file would keep it.
    bool saveElement(const QString &path, QString *error);
    /// Replaces the current operator by one built from the element in path; with operatorName,
    /// the element must be of that operator. Parameters whose values the form cannot show are
    /// named in the log, and keep their values until edited.
    bool loadElement(const QString &path, QString *error, const QString &operatorName = QString());

    /// Shows the current operator's help page (every parameter with the label of its dialog, its
    /// type, default, allowed values and meaning), formatted, in a window of its own beside this
    /// one.
    void showOperatorHelp();
    /// The help shown last, as plain text.
    QString shownHelp() const;

    LogPanel *logPanel() const { return m_log; }
    /// The plot of the last run, in the output's "Plot" tab.
    PlotPanel *plotPanel() const { return m_plot; }
    /// Shows the output's table (0) or its plot (1).
    void showOutputTab(int tab);

signals:
    void runFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    void buildLayout();
    void fillPalette();
    /// Makes operator index the edited one: its dialog in the property panel, its pins in the
    /// pin panel.
    void showOperator(int index);
    void removeDialog();
    /// Puts op in place of operator index (which keeps its input files) and shows it.
    void replaceOperator(int index, std::unique_ptr<ActionItem> op);
    /// Finds what the form of operator index cannot show, and logs what is not a default.
    void noteUnshownValues(int index);
    /// Stores what the dialog still holds, as a run or a save needs, without changing values the
    /// form cannot show; false (with the reason in the log) when that fails.
    bool applyDialogEdits();
    /// What the run's plot will need of the run about to start: its parameters and files.
    void recordRunStart(ActionItem &op);
    void onRunFinished();
    void pollProgress();
    /// Locks what must not change during a run; the stop buttons of a dialog stay usable.
    void setRunning(bool running);
    void setEditorsLocked(bool locked);
    void logLine(int level, const QString &text);

    void chooseOutputFile();
    void chooseElementToSave();
    void chooseElementToLoad();

    PluginLoader m_loader;
    // One operator per palette entry, by registry index; null until first chosen.
    std::vector<std::unique_ptr<ActionItem>> m_operators;
    std::vector<QVector<UnshownValue>> m_unshown; // by registry index, as m_operators
    int m_current = -1;
    UpdateClassWidget *m_dialog = nullptr; // in the property panel; deleted before its operator
    std::unique_ptr<RunSession> m_run;
    std::unique_ptr<RunSession> m_finishedRun;
    RunOutcome m_lastOutcome = RunOutcome::Succeeded;
    bool m_closeWhenStopped = false;
    QList<QPointer<QWidget>> m_lockedEditors;

    QListWidget *m_palette = nullptr;
    QLabel *m_description = nullptr;
    QScrollArea *m_properties = nullptr;
    InputPinsPanel *m_pins = nullptr;
    OutputTableModel *m_outputModel = nullptr;
    QTableView *m_outputView = nullptr;
    QLabel *m_outputSummary = nullptr;
    QTabWidget *m_outputTabs = nullptr;
    PlotPanel *m_plot = nullptr;
    RunRecord m_runRecord; // of the current or last run
    LogPanel *m_log = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_rowCounts = nullptr;
    QTimer *m_progressTimer = nullptr;
    QElapsedTimer m_runClock; // since the start of the current or last run
    StepProgress m_step;      // the run's counted steps, from its log lines
    QDialog *m_helpWindow = nullptr;
    QTextBrowser *m_helpText = nullptr;

    QAction *m_runAction = nullptr;
    QAction *m_stopAction = nullptr;
    QAction *m_saveOutputAction = nullptr;
    QAction *m_saveElementAction = nullptr;
    QAction *m_loadElementAction = nullptr;
    QAction *m_helpAction = nullptr;
};
