// SPDX-License-Identifier: LicenseRef-Koralith
// The options of koralith-run and their parsing.
#pragma once

#include "host/runner/log_file_format.h"
#include "host/services/run_point.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

struct RunnerOptions {
    bool help = false;
    bool version = false;
    bool list = false;
    bool saveXml = false;
    bool layoutOnly = false;
    bool quiet = false;   // warnings and errors only
    QString operatorName; // may be empty when --xml names it
    QString xmlFile;
    QString pluginPath;
    QString outFile; // empty: standard output (also for --out -)
    QString logFile; // empty: no log file
    LogFormat logFormat = LogFormat::Text;
    char inSeparator = ',';           // kFindSeparator: found in each input's first records
    char outSeparator = ',';          // unless outSeparatorOfInput
    bool outSeparatorOfInput = false; // --out-sep auto: the separator of input pin 0
    QList<QPair<QString, QString>> parameters; // --set, in the order given
    QList<QPair<QString, QStringList>> lists;  // --set-list
    QList<QPair<QString, QString>> variables;  // --var
    QMap<int, QString> inputs;                 // --in PIN=FILE
    RunPoint stopPoint;                        // --stop-after-rows, --stop-at-log
    double rankTimeout = 60; // --rank-timeout: under mpirun, seconds a silent rank is waited for
};

/// What an option's value is: how it is read, and what a shell offers to complete it.
enum class OptionValue {
    None,
    File,          ///< a path
    InputTable,    ///< PIN=FILE
    Parameter,     ///< NAME=VALUE, NAME a parameter of the operator
    ListParameter, ///< NAME=A,B,C, NAME the operator's list parameter
    Variable,      ///< NAME=VALUE, a host variable
    Separator,     ///< ',', ';', tab or auto
    LogFormat,     ///< text or json
    Count,         ///< a number
    Text,
};

struct RunnerOption {
    const char *name;      ///< "--out"
    const char *shortName; ///< "-q", or null
    OptionValue value;
};

/// Every option of koralith-run, in the order its --help gives them.
const QVector<RunnerOption> &runnerOptions();

/// Reads the arguments (without the program name); false with *error, one line, on wrong use.
bool parseCommandLine(const QStringList &arguments, RunnerOptions *options, QString *error);

/// What --help prints without an operator.
QString usageText();

/// What OPERATOR --help prints after the operator's page, which says nothing of any host: how
/// this one sets its parameters.
QString operatorHelpFooter();
