// SPDX-License-Identifier: LicenseRef-Koralith
// The options of koralith-run and their parsing.
#pragma once

#include "host/services/run_point.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

struct RunnerOptions {
    bool help = false;
    bool list = false;
    bool saveXml = false;
    bool layoutOnly = false;
    bool quiet = false;   // warnings and errors only
    QString operatorName; // may be empty when --xml names it
    QString xmlFile;
    QString pluginPath;
    QString outFile; // empty: standard output
    QString logFile; // empty: no log file
    char separator = ',';
    QList<QPair<QString, QString>> parameters; // --set, in the order given
    QList<QPair<QString, QStringList>> lists;  // --set-list
    QList<QPair<QString, QString>> variables;  // --var
    QMap<int, QString> inputs;                 // --in PIN=FILE
    RunPoint stopPoint;                        // --stop-after-rows, --stop-at-log
    double rankTimeout = 60; // --rank-timeout: under mpirun, seconds a silent rank is waited for
};

/// Reads the arguments (without the program name); false with *error, one line, on wrong use.
bool parseCommandLine(const QStringList &arguments, RunnerOptions *options, QString *error);

/// What --help prints without an operator.
QString usageText();
