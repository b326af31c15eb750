// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/run_driver.h"

#include "host/lib/run_binding.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"

namespace {

// An operator that ends a stopped search in its orderly way (the assignment solver writes its
// best solution so far) has a result worth keeping when it saw the whole input and wrote its
// whole table after the stop. Rows that were going out when the stop came may have been cut
// short, and the host cannot tell a cut table from a whole one.
bool answeredTheStop(const RunBinding &binding) {
    return binding.inputComplete() && binding.wroteRows() && !binding.wroteRowsBeforeStop();
}

} // namespace

RunOutcome RunDriver::run(ActionItem &op, RunBinding &binding) {
    op.errorFlag = 0;
    op.warningFlag = 0;
    op.runStatus.store(kRunRunning);
    op.bindRun(&binding);
    binding.attach(&op);
    {
        QMutexLocker lock(&m_mutex);
        m_binding = &binding;
        if (m_stopRequested)
            binding.stop();
    }
    if (binding.isStopped()) {
        int running = kRunRunning;
        op.runStatus.compare_exchange_strong(running, kRunStopRequested);
    }

    bool refused = op.startRun();
    if (!refused) {
        ComputeRoutine routine = op.installComputeRoutine();
        if (routine) {
            while (!routine(&op)) {
            }
        } else {
            MainUI::addLog(MainUI::Error,
                           QStringLiteral("\nERROR the operator %1 has no compute routine")
                               .arg(QString::fromUtf8(op.getName())));
            op.failRun();
        }
    }
    op.endRun();

    {
        QMutexLocker lock(&m_mutex);
        m_binding = nullptr;
    }
    const int status = op.runStatus.load();
    RunOutcome outcome = RunOutcome::Succeeded;
    if (refused)
        outcome = RunOutcome::Refused;
    else if (op.errorFlag || status == kRunFailed || binding.hasHostError())
        outcome = RunOutcome::Failed;
    else if (status != kRunRunning)
        outcome = answeredTheStop(binding) ? RunOutcome::StoppedWithResult : RunOutcome::Stopped;
    binding.runFinished(outcome == RunOutcome::Succeeded
                        || outcome == RunOutcome::StoppedWithResult);
    if (outcome == RunOutcome::Succeeded && binding.hasHostError())
        outcome = RunOutcome::Failed; // the output could not be stored
    binding.attach(nullptr);
    op.bindRun(nullptr);
    op.runStatus.store(kRunIdle);
    return outcome;
}

void RunDriver::stop() {
    QMutexLocker lock(&m_mutex);
    m_stopRequested = true;
    if (m_binding)
        m_binding->stop();
}
