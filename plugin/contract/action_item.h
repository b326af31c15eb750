// SPDX-License-Identifier: LicenseRef-Koralith
// The base class of every operator, as the host's core library declares it.
#pragma once

#include "plugin/contract/row.h"
#include "plugin/contract/xml_node.h"

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <ostream>

class ActionItem;
class Collectives;      // the ranks of a run that several processes share (plugin/support)
class GlobalParameters; // host-wide settings; opaque to operators
class QWidget;
class RunBinding; // the host's side of a run: pins, variables, layout-only flag
class UpdateClassWidget;

/// The step function of a run: false = call again, true = the run is over.
using ComputeRoutine = bool (*)(ActionItem *);

/// runStatus values.
constexpr int kRunIdle = 0;
constexpr int kRunRunning = 2;
constexpr int kRunStopRequested = 3;
constexpr int kRunFailed = 5;

class ActionItem {
public:
    ActionItem(const XMLNode &node, GlobalParameters *globalParameters);

    // Virtual operations, in the host's slot order.
    virtual const char *getName() = 0;
    virtual UpdateClassWidget *createDialog(QWidget *parent);
    virtual QPixmap getIcon(double size);
    virtual bool addPinIn();
    virtual bool addPinOut();
    virtual bool removePinIn();
    virtual bool removePinOut();
    virtual QString getDescription();
    virtual void showHelp();
    virtual QStringList getFileTypes();
    virtual QStringList getCategories();
    virtual QStringList getKeywords();
    virtual QStringList getAlternativeNames();
    /// A copy with the same parameters, made through saveXML and createFromXML.
    virtual ActionItem *clone();
    /// Writes the operator's element; indent is written before the opening tag.
    virtual void saveXML(std::wostream &out, const QString &indent);
    /// Called before a run; true refuses the run.
    virtual bool startRun();
    virtual bool endRun();
    virtual ComputeRoutine installComputeRoutine();
    virtual void wakeAll();
    virtual int computeCompletion();
    virtual bool completionIn2Pass();
    virtual bool canRunInParallel();
    /// Sets full to whether the whole table of input pin must be read before the output layout
    /// is known.
    virtual int fullTableRequiredToComputeMetas(int pin, bool &full);
    virtual QString getHDFile();
    virtual qint64 getHDTime();
    virtual void clearHDFile();
    virtual ~ActionItem();
    virtual ActionItem *createFromXML(const XMLNode &node, GlobalParameters *globalParameters) = 0;

    // Host services of a run; all of them are harmless when no run is bound.
    /// The next row of input pin, or null at the end of its table.
    OneRow *getNextRowFromInPin(int pin);
    /// The row of input pin handed out last is of no use to the operator. A host that keeps the
    /// rows a layout pass reads (the pins of fullTableRequiredToComputeMetas) to hand them out
    /// again in the full run leaves this one out; otherwise nothing changes.
    void dropInputRow(int pin);
    /// The row of output pin to fill; the same object for the whole run.
    OneRow *getOutputRowForOutputPin(int pin);
    /// Hands the filled output row over; its cells are read before the call returns.
    void setRowReadyForOutput(int pin);
    /// False when the host only needs the output layout (one placeholder row).
    bool mustComputeFull() const;
    /// Substitutes the host's variables ${NAME} in text.
    QString expandString(const QString &text) const;
    /// Writes the element's opening: indent, '<', the operator's name and the host's attributes.
    void saveAI(std::wostream &out, const QString &indent, double version);
    /// The processes that share the run when the host runs it in several (one part of the input
    /// rows each); null when the run is this process's alone.
    Collectives *collectives() const;

    /// Marks the run failed: runStatus 5 and errorFlag 1 (the message is the caller's).
    void failRun();

    void bindRun(RunBinding *binding) { m_run = binding; }
    RunBinding *runBinding() const { return m_run; }

    ComputeRoutine computeRoutine = nullptr;
    unsigned char errorFlag = 0;
    unsigned char warningFlag = 0;
    std::atomic<int> completionField{0};
    int inputPinCount = 1;
    /// 2 while the run may go on; written by the worker and by whoever stops the run.
    std::atomic<int> runStatus{kRunIdle};

protected:
    GlobalParameters *m_globalParameters;
    double m_savedVersion; // the version attribute of the element the operator was loaded from

private:
    RunBinding *m_run = nullptr;
};
