// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/layout_first_run.h"

#include "host/services/stream_run_binding.h"

RunOutcome runLayoutFirst(RunDriver &driver, ActionItem &op, StreamRunBinding &binding) {
    binding.beginLayoutProbe();
    const RunOutcome layout = driver.run(op, binding);
    if (layout != RunOutcome::Succeeded) {
        binding.discardOutputs();
        // A placeholder row written after a stop is no result.
        return layout == RunOutcome::StoppedWithResult ? RunOutcome::Stopped : layout;
    }
    binding.beginFullRun();
    return driver.run(op, binding);
}
