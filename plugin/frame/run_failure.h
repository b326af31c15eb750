// SPDX-License-Identifier: LicenseRef-Koralith
// How a run ends in an error: the error in the host log, the run marked failed.
#pragma once

#include <QString>

class ActionItem;

/// Logs error at level 1 and marks op's run failed (runStatus 5, errorFlag 1). A run that finds
/// several errors calls it for each, so the log names them all.
void failRun(ActionItem &op, const QString &error);
