// SPDX-License-Identifier: LicenseRef-Koralith
// A bash completion script for koralith-run: its options, the operators of the module it was
// built with, and the parameters of the operator named on the line.
#pragma once

#include "host/runner/command_line.h"

#include <QString>
#include <QStringList>
#include <QVector>

/// An operator and the parameters its help page lists.
struct OperatorParameters {
    QString name;
    QStringList parameters; ///< set with --set NAME=VALUE
    QStringList lists;      ///< set with --set-list NAME=A,B,C
};

/// The operator's parameters, from its help page (helpPageBlocks).
OperatorParameters parametersOfPage(const QString &name, const QString &page);

/// The script: a function completing every option of options (their values too: files,
/// separators, log formats, input pins) and, once an operator is named, its parameter names after
/// --set and --set-list; and the `complete` line that binds it to koralith-run.
QString bashCompletion(const QVector<RunnerOption> &options,
                       const QVector<OperatorParameters> &operators);
