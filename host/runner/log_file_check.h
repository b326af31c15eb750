// SPDX-License-Identifier: LicenseRef-Koralith
// Whether the log file of --log may be written beside the other files of the run.
#pragma once

#include "host/runner/command_line.h"

#include <QString>

/// Why options.logFile must not be written: it is the same file (device and inode, whatever the
/// names) as an input, the element file or --out, which writing the log would empty before they
/// are read, or which --out would replace at the end. Empty when nothing stands in the way.
QString logFileConflict(const RunnerOptions &options);
