// SPDX-License-Identifier: LicenseRef-Koralith
// Runs one operator: run start, the compute routine until it says the run is over, run end.
#pragma once

#include <QMutex>

class ActionItem;
class RunBinding;

enum class RunOutcome {
    Succeeded,
    Refused, // startRun said no
    Failed,  // errorFlag, runStatus 5, or a host error (see RunBinding::hostError)
    Stopped, // stopped before the operator finished, or while it wrote its table
    // Stopped before the operator wrote a row: having read every input row, it answered the
    // stop by writing its whole result so far, and ended without an error.
    StoppedWithResult,
};

/// run() may be called on any thread (a worker, in a desktop host); stop() from any other.
class RunDriver {
public:
    /// Binds op to binding, sets runStatus to 2 and errorFlag to 0, and calls startRun; unless it
    /// refuses, calls the routine from installComputeRoutine until it returns true; then endRun
    /// (also after a refusal, so the operator can release what it holds). runStatus is 0 again
    /// afterwards, and the binding is told whether the run succeeded.
    RunOutcome run(ActionItem &op, RunBinding &binding);

    /// Asks the running operator to stop (runStatus 3); a stop before run() stops that run at
    /// once.
    void stop();

private:
    QMutex m_mutex;
    RunBinding *m_binding = nullptr;
    bool m_stopRequested = false;
};
