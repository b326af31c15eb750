// SPDX-License-Identifier: LicenseRef-Koralith
// The columns the host knows for each operator's input pins, offered by the column pickers.
#pragma once

#include <QStringList>

class ActionItem;

/// Records the columns of the table that feeds input pin of op.
void setKnownColumns(const ActionItem *op, int pin, const QStringList &columns);
/// The recorded columns, empty when none are known.
QStringList knownColumns(const ActionItem *op, int pin);
/// Drops everything recorded for op (call before the operator is destroyed).
void forgetKnownColumns(const ActionItem *op);
