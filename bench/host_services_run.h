// SPDX-License-Identifier: LicenseRef-Koralith
// The operator over CSV files as a host runs it, in this process: what a run costs end to end
// without a process start or the module's loading.
#pragma once

#include "bench/lagrangian_runs.h"

#include <string>

namespace bench {

/// AssignmentSolver with lagrangianStart=1 over dir/customers.csv and dir/products.csv through
/// the host's services, as koralith-run runs it (the CSV sources opened and read, the layout
/// pass, the run, the table written to dir/out.csv and put in place), in a child process for its
/// peak memory and on this process's threads. totalSeconds runs from opening the files to the
/// written table; the operator is linked in, not loaded. The table is checked against loaded.
OperatorRun hostServicesRunInChild(const GeneratedInstance &instance, const std::string &dir);

} // namespace bench
