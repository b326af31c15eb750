// SPDX-License-Identifier: LicenseRef-Koralith
// What a plot of a run needs to know of the run.
#pragma once

#include "host/services/memory_table.h"
#include "host/services/run_driver.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

/// A finished run as its plot sees it. The parameters and input files are those the run started
/// with (the dialog and the pins may change while it goes on); the rest is what it ended with.
struct RunRecord {
    QString operatorName;
    /// The element's attributes; a parameter at its default is not written, so it is absent.
    QHash<QString, QString> parameters;
    QStringList list;       // the element's list parameter (variables, products)
    QStringList inputFiles; // by pin
    char separator = ',';

    RunOutcome outcome = RunOutcome::Failed;
    MemoryTable output;
    /// The upper bound of the Lagrangian start and the written solution's gap to it in percent,
    /// when the run's headline gave them; optimal when it proved the solution optimal instead.
    std::optional<double> upperBound;
    std::optional<double> boundGap;
    bool optimal = false;

    QString parameter(const QString &name, const QString &byDefault) const {
        return parameters.value(name, byDefault);
    }
};
