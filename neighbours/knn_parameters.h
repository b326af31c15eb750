// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN operator's parameters and their table: names, defaults, ranges and meanings.
#pragma once

#include "plugin/frame/parameter_table.h"

#include <QString>
#include <QStringList>

/// Every parameter of the operator; knnParameterTable() declares each one's name, default,
/// ranges and meaning, and save, load, the run's start, the dialog and the help page go through
/// it. Built with every parameter at its default.
struct KnnParameters {
    KnnParameters();

    int k;                          // neighbours per row
    int blockSize;                  // input rows per storage block
    int ncpu;                       // largest thread count; below 1: the OpenMP maximum
    int m;                          // projection axes of the neighbour index
    int maxNeighbour;               // most distances one query may weigh
    int seed;                       // -1: a seed from the clock
    signed char distanceDefinition; // index of the distance (4: the Earth distance)
    unsigned char algo;             // kept and saved; nothing reads it
    double optimisticStop;          // factor on the k-th distance in the query's stop rule
    int searchMethod;               // 0 projection index, 1 exact, 2 graph (see KnnSearchMethod)
    QString primaryKey;             // column whose text names each row in the output
    QString from;                   // optional numeric column: rows that get neighbours
    QString to;                     // optional numeric column: rows that may be neighbours
    QString minDist;                // host-expanded text; neighbours must be farther
    QStringList variables;          // numeric columns spanning the space (Earth: lat, then lon)
    int distributedSearch;          // across ranks: 0 every rank holds all rows, 1 a shard each
};

/// What searchMethod chooses.
enum class KnnSearchMethod { ProjectionIndex = 0, Exact = 1, Graph = 2 };

/// The records of the KNN parameters, in the order the run checks them.
const ParameterTable<KnnParameters> &knnParameterTable();

/// The version the element is saved with: 2.08 when minDist is exactly "-1", else 2.43.
double knnSaveVersion(const KnnParameters &parameters);
