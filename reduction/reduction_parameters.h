// SPDX-License-Identifier: LicenseRef-Koralith
// The DatasetReduction operator's parameters and their table: names, defaults, ranges, meanings.
#pragma once

#include "plugin/frame/parameter_table.h"

#include <QString>
#include <QStringList>

/// Every parameter of the operator; reductionParameterTable() declares each one's name, default,
/// ranges and meaning, and save, load, the run's start, the dialog and the help page go through
/// it. Built with every parameter at its default.
struct ReductionParameters {
    ReductionParameters();

    int newSize;                    // Smart Centers / k-means: most segments
    int nIter;                      // k-means: most iterations
    int seed;                       // -1: a seed from the clock
    int blockSize;                  // input rows per storage block
    int ncpu;                       // largest thread count; below 1: the OpenMP maximum
    int nRetry;                     // global retries of Smart Centers / k-means
    int smartRetry;                 // Smart Centers: candidates drawn per new centre
    int m;                          // N-by-N: projection axes of the neighbour index
    int reductionFactor;            // N-by-N: rows per group
    int maxNeighbour;               // N-by-N: most distances one neighbour query may weigh
    signed char distanceDefinition; // 0 "L2", 1 "L1", 2 and 3 the L-infinity mixtures
    unsigned char algo;             // 0 N-by-N, 1 Smart Centers, 2 k-means, 3 both
    double maxDistance;             // Smart Centers / k-means stopping distance
    QString primaryKey;             // column whose text names each row in the output
    QStringList variables;          // numeric columns spanning the space
};

/// The algorithms of `algo`.
enum ReductionAlgorithm : unsigned char {
    kRegroupNByN = 0,
    kSmartCentersOnly = 1,
    kKMeansOnly = 2,
    kSmartCentersAndKMeans = 3,
};

/// The records of the DatasetReduction parameters, in the order the run checks them.
const ParameterTable<ReductionParameters> &reductionParameterTable();
