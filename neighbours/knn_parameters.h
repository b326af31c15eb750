// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN operator's parameters, their defaults, and their XML attributes.
#pragma once

#include "plugin/frame/parameter_xml.h"

#include <QString>
#include <QStringList>

#include <ostream>

class XMLNode;

/// Every parameter of the operator with its default; save, load and the dialog all go through
/// this one declaration. Loading keeps what the element holds (no clamping); run start refuses
/// values the run cannot use.
struct KnnParameters {
    int k = 10;                             // neighbours per row, 1 to 255
    int blockSize = 125000;                 // input rows per storage block
    int ncpu = -1;                          // largest thread count; below 1: the OpenMP maximum
    int m = 1;                              // projection axes of the neighbour index
    int maxNeighbour = 30000;               // most distances one query may weigh
    int seed = 0;                           // -1: a seed from the clock
    signed char distanceDefinition = 0;     // index of the distance (4: the Earth distance)
    unsigned char algo = 0;                 // kept and saved; nothing reads it
    double optimisticStop = 0.9;            // factor on the k-th distance in the query's stop rule
    QString primaryKey;                     // column whose text names each row in the output
    QString from;                           // optional numeric column: rows that get neighbours
    QString to;                             // optional numeric column: rows that may be neighbours
    QString minDist = QStringLiteral("-1"); // host-expanded text; neighbours must be farther
    QStringList variables; // numeric columns spanning the space (Earth: lat, then lon)
};

/// The parameters stored in node; a missing attribute gives the default. The axis count is read
/// from `m` as saved, or from `M`.
KnnParameters readKnnParameters(const XMLNode &node, AdjustedValues *adjusted = nullptr);

/// The element's attributes (each as a blank, name, ='value') for every parameter that differs
/// from its default, in the saved order; texts are escaped.
void writeKnnAttributes(const KnnParameters &parameters, std::wostream &out);

/// The version the element is saved with: 2.08 when minDist is exactly "-1", else 2.43.
double knnSaveVersion(const KnnParameters &parameters);
