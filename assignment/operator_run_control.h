// SPDX-License-Identifier: LicenseRef-Koralith
// The solver's view of a host run: the operator's run status, the host log, the progress field.
#pragma once

#include "action_item.h"
#include "main_ui.h"
#include "run_control.h"

#include <QString>

class OperatorRunControl final : public RunControl
{
public:
    explicit OperatorRunControl(ActionItem &op) : m_op(op) {}

    bool running() const override
    {
        return m_op.runStatus.load(std::memory_order_relaxed) == kRunRunning;
    }
    void log(int level, const std::string &text) override
    {
        MainUI::addLog(level, QString::fromStdString(text));
    }
    void setCompletion(int value) override { m_op.completionField.store(value); }

private:
    ActionItem &m_op;
};
