// SPDX-License-Identifier: LicenseRef-Koralith
// The DatasetReduction operator's parameters, their defaults, and their XML attributes.
#pragma once

#include "plugin/frame/parameter_xml.h"

#include <QString>
#include <QStringList>

#include <ostream>

class XMLNode;

/// Every parameter of the operator with its default, in the declared order; save, load and the
/// dialog all go through this one declaration. Loading keeps what the element holds (no
/// clamping); the run refuses values it cannot use.
struct ReductionParameters {
    int newSize = 300000;               // Smart Centers / k-means: most segments
    int nIter = 50;                     // k-means: most iterations
    int seed = 0;                       // -1: a seed from the clock
    int blockSize = 125000;             // input rows per storage block
    int ncpu = -1;                      // largest thread count; below 1: the OpenMP maximum
    int nRetry = 1;                     // global retries of Smart Centers / k-means
    int smartRetry = 1;                 // Smart Centers: candidates drawn per new centre
    int m = 10;                         // N-by-N: projection axes of the neighbour index
    int reductionFactor = 1;            // N-by-N: rows per group
    int maxNeighbour = 300;             // N-by-N: most distances one neighbour query may weigh
    signed char distanceDefinition = 0; // 0 "L2", 1 "L1", 2 and 3 the L-infinity mixtures
    unsigned char algo = 0;             // 0 N-by-N, 1 Smart Centers, 2 k-means, 3 both
    double maxDistance = 0.01;          // Smart Centers / k-means stopping distance
    QString primaryKey;                 // column whose text names each row in the output
    QStringList variables;              // numeric columns spanning the space
};

/// The algorithms of `algo`.
enum ReductionAlgorithm : unsigned char {
    kRegroupNByN = 0,
    kSmartCentersOnly = 1,
    kKMeansOnly = 2,
    kSmartCentersAndKMeans = 3,
};

/// The parameters stored in node; a missing attribute gives the default. The axis count is read
/// from `m` as saved, or from `M`.
ReductionParameters readReductionParameters(const XMLNode &node,
                                            AdjustedValues *adjusted = nullptr);

/// The element's attributes (each as a blank, name, ='value'), in the saved order: newSize always,
/// every other one only when it differs from its default; texts are escaped.
void writeReductionAttributes(const ReductionParameters &parameters, std::wostream &out);
