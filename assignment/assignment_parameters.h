// SPDX-License-Identifier: LicenseRef-Koralith
// The AssignmentSolver operator's parameters with their defaults, declared once for the action,
// its XML element and its dialog.
#pragma once

#include "plugin/frame/parameter_xml.h"

#include <QString>
#include <QStringList>

#include <ostream>

class XMLNode;

struct AssignmentParameters {
    /// X, the number of different products of every served customer. Text, because it may hold
    /// host variables; expanded and parsed at run start.
    QString nAds = QStringLiteral("3");
    QString primaryKey;                                  ///< key column on pin 0
    QString productName = QStringLiteral("ProductName"); ///< product names on pin 1
    QString productMargin = QStringLiteral("Margin");    ///< product margins on pin 1
    /// Kept and saved; the run does not read it (every minimum quantity is 0).
    QString productMinQuantity = QStringLiteral("MinQuantity");
    QString productMaxQuantity = QStringLiteral("MaxQuantity"); ///< maximum quantities on pin 1
    // Category limits are kept and saved; the run does not read them.
    QString productCategory;
    QString categoryName = QStringLiteral("CategoryName");
    QString categoryMaxQuantity = QStringLiteral("CategoryMaxQuantity");
    /// true: the products are the probability columns of productList; false: the names found in
    /// the productName column of pin 1.
    bool useNameFromList = true;
    QStringList productList; ///< probability columns on pin 0
    int nIter = 3;
    int nIterDiversification = 1;
    int stoppinCriteriaNIterWithoutImprovements = 30;
    int highLevelIteration = 0;
    int tabuListSize = 80;
    int seed = 5; ///< -1 takes the seed from the clock
    int stopInnerLoop = 1000;
    double rhoStartPercentile = 0.5; ///< a fraction, 0 to 1
    bool intensification = false;
    /// Start from the Lagrangian relaxation's fill instead of the greedy start, and log the bound.
    bool lagrangianStart = false;
};

/// The parameters stored in node; a missing attribute gives the default. Loading keeps what the
/// element holds (no clamping) but for flags other than 0 and 1, which are true and noted in
/// *adjusted; the run refuses what it cannot use and says what it uses in place of a value out
/// of range.
AssignmentParameters readAssignmentParameters(const XMLNode &node,
                                              AdjustedValues *adjusted = nullptr);

/// The element's attributes (each as a blank, name, ='value'), in the saved order: the texts and
/// numbers always, the category texts, intensification, useNameFromList and lagrangianStart only
/// when they differ from their defaults. productList is the element's content, written apart.
void writeAssignmentAttributes(const AssignmentParameters &parameters, std::wostream &out);
