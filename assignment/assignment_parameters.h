// SPDX-License-Identifier: LicenseRef-Koralith
// The AssignmentSolver operator's parameters and their table: names, defaults, ranges and
// meanings, declared once for the action, its XML element, its run, its dialog and its help page.
#pragma once

#include "plugin/frame/parameter_table.h"

#include <QString>
#include <QStringList>

/// Every parameter of the operator; assignmentParameterTable() declares each one's name, default,
/// ranges and meaning. Built with every parameter at its default.
struct AssignmentParameters {
    AssignmentParameters();

    /// X, the number of different products of every served customer. Text, because it may hold
    /// host variables; expanded and parsed at run start.
    QString nAds;
    QString primaryKey;    ///< key column on pin 0
    QString productName;   ///< product names on pin 1
    QString productMargin; ///< product margins on pin 1
    /// Kept and saved; the run does not read it (every minimum quantity is 0).
    QString productMinQuantity;
    QString productMaxQuantity; ///< maximum quantities on pin 1
    // Category limits are kept and saved; the run does not read them.
    QString productCategory;
    QString categoryName;
    QString categoryMaxQuantity;
    /// true: the products are the probability columns of productList; false: the names found in
    /// the productName column of pin 1.
    bool useNameFromList;
    QStringList productList; ///< probability columns on pin 0
    int nIter;
    int nIterDiversification;
    int stoppinCriteriaNIterWithoutImprovements;
    int highLevelIteration;
    int tabuListSize;
    int seed; ///< -1 takes the seed from the clock
    int stopInnerLoop;
    double rhoStartPercentile; ///< a fraction, 0 to 1
    bool intensification;
    /// Start from the Lagrangian relaxation's fill instead of the greedy start, and log the bound.
    bool lagrangianStart;
};

/// The records of the AssignmentSolver parameters, in the order the run checks them. Loading
/// keeps what the element holds (no clamping) but for flags other than 0 and 1, which are true
/// and noted; the run says what it uses in place of a value out of range.
const ParameterTable<AssignmentParameters> &assignmentParameterTable();
