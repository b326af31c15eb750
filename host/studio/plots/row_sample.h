// SPDX-License-Identifier: LicenseRef-Koralith
// Which rows of a large table a plot draws.
#pragma once

#include <QVector>

/// Every row from 0 to count - 1 when there are at most limit, else limit of them drawn at random
/// with a fixed seed (the same table gives the same picture), in increasing order.
QVector<int> sampleRows(int count, int limit);
