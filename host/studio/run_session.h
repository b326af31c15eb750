// SPDX-License-Identifier: LicenseRef-Koralith
// One run of an operator on a worker thread, as the host runs a graph: a layout-only pass, then
// the full run (each startRun, the compute routine until it is done, endRun); the GUI thread may
// stop it and hears when it is over.
#pragma once

#include "host/lib/run_headline.h"
#include "host/services/memory_table.h"
#include "host/services/run_driver.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

class ActionItem;
class StreamRunBinding;

class RunSession : public QObject {
    Q_OBJECT
public:
    /// sink is owned by binding (its output pin 0) and is read once the run is over.
    RunSession(ActionItem &op, std::unique_ptr<StreamRunBinding> binding, MemoryTableSink *sink,
               QObject *parent = nullptr);
    /// Stops a run still going and waits for its orderly end.
    ~RunSession() override;

    void start();
    /// Asks the run to stop (the operator sees runStatus leave 2); safe at any time.
    void stop();

    bool isFinished() const { return m_finished.load(); }
    /// Valid once finished() was emitted.
    RunOutcome outcome() const { return m_outcome; }
    /// What output pin 0 received; valid once finished() was emitted.
    const MemoryTable &output() const;
    /// A failure on the host's side (an unreadable input row, no thread to run on), or empty.
    QString hostError() const;

    /// Progress counts; safe to read while the run goes on.
    qint64 rowsRead() const;
    qint64 rowsWritten() const;
    /// What the operator gave as the run's headline (ER, gap, ...); empty when none, and before
    /// the run ends.
    RunHeadline headline() const;

signals:
    /// Emitted on the GUI thread once the worker has returned.
    void finished();

private:
    /// Marks the run over and emits finished() on the GUI thread.
    void announceFinished();

    ActionItem &m_op;
    std::unique_ptr<StreamRunBinding> m_binding;
    MemoryTableSink *m_sink;
    RunDriver m_driver;
    RunOutcome m_outcome = RunOutcome::Failed;
    std::atomic<bool> m_finished{false};
    bool m_started = false;
    QString m_startError; // the system refused the worker thread: nothing ran
    std::thread m_worker;
};
