// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/run_failure.h"

#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"

// Logs the error at the Error level, then calls failRun() on the operator.
void failRun(ActionItem &op, const QString &error) {
    MainUI::addLog(MainUI::Error, error);
    op.failRun();
}
