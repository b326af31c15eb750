// SPDX-License-Identifier: LicenseRef-Koralith
// The run of an operator as a Qt-free algorithm core sees it: its status, the host log, progress.
#pragma once

#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"
#include "plugin/support/collectives.h"
#include "plugin/support/run_control.h"

#include <QString>

/// Binds a core's RunControl to the operator that runs it: running() follows the operator's
/// runStatus, log lines go to the host log, progress to the operator's completion field, and the
/// ranks are those the host runs the operator on.
class OperatorRunControl final : public RunControl {
public:
    explicit OperatorRunControl(ActionItem &op) : m_op(op) {}

    bool running() const override { return m_op.runStatus.load() == kRunRunning; }
    void log(LogLevel level, const std::string &text) override {
        MainUI::addLog(level, QString::fromStdString(text));
    }
    void setCompletion(int value) override { m_op.completionField.store(value); }
    Collectives &ranks() const override {
        Collectives *shared = m_op.collectives();
        return shared ? *shared : oneProcess();
    }

private:
    ActionItem &m_op;
};
