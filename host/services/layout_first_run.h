// SPDX-License-Identifier: LicenseRef-Koralith
// A run as the host makes it: the output layout first, then the rows.
#pragma once

#include "host/services/run_driver.h"

class ActionItem;
class StreamRunBinding;

/// Runs op over binding twice through driver. First a layout-only pass: each input pin gives a
/// row of its column names with null cells (the pins op needs whole for its layout give their
/// rows), so op checks its columns even when a table has no rows; a pass that fails, is
/// refused or stopped ends the run there, before any row is read, and nothing is written. Then
/// the full run, whose outcome is returned; an output pin it gives no row still gets the columns
/// of the layout pass.
RunOutcome runLayoutFirst(RunDriver &driver, ActionItem &op, StreamRunBinding &binding);
