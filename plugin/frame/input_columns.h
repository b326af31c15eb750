// SPDX-License-Identifier: LicenseRef-Koralith
// The columns a run reads, found by name in the first row of an input pin.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class ActionItem;
class OneRow;

/// Finds columns by name in a row of one input pin. A missing column fails the run with the
/// error "\nERROR cannot find column 'NAME' on pin PIN", logged through the host's missing-column
/// call, so that the host can name the columns the pin does have. Lookups go on after a miss: a
/// run reports every missing column before it stops.
class InputColumns {
public:
    /// row: the pin's first row (in a layout pass, the row of column names alone).
    InputColumns(ActionItem &op, const OneRow &row, int pin) : m_op(op), m_row(row), m_pin(pin) {}

    /// The index of the column name; -1 when the row has none (logged, the run failed).
    int find(const QString &name);
    /// The indices of names, in their order; -1 for each missing one.
    QVector<int> find(const QStringList &names);
    /// Whether every column asked for so far was found.
    bool allFound() const { return m_allFound; }

private:
    ActionItem &m_op;
    const OneRow &m_row;
    int m_pin;
    bool m_allFound = true;
};
