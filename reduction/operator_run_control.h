// SPDX-License-Identifier: LicenseRef-Koralith
// The run control an algorithm core gets: the operator's run status, the host log, its progress.
#pragma once

#include "action_item.h"
#include "main_ui.h"
#include "run_control.h"

#include <QString>

class OperatorRunControl : public RunControl {
public:
    explicit OperatorRunControl(ActionItem &op) : m_op(op) {}

    bool running() const override { return m_op.runStatus.load() == kRunRunning; }
    void log(int level, const std::string &text) override {
        MainUI::addLog(level, QString::fromStdString(text));
    }
    void setCompletion(int value) override { m_op.completionField.store(value); }

private:
    ActionItem &m_op;
};
