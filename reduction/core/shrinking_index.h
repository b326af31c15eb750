// SPDX-License-Identifier: LicenseRef-Koralith
// What the N-by-N regrouping needs of a neighbour index whose rows leave as groups complete.
#pragma once

namespace reduction {

class ShrinkingIndex {
public:
    virtual ~ShrinkingIndex() = default;

    virtual int activeCount() const = 0;
    virtual bool isActive(int row) const = 0;
    /// Takes row out of every later query; nothing happens when it is already out.
    virtual void deactivate(int row) = 0;
    /// The neighbour query with the higher-index option on the rows still active: up to k active
    /// rows above row, at a distance strictly above minimumDistance, nearest first; returns how
    /// many. Results are those the neighbour kernel's query gives on an index from which the
    /// inactive rows were removed.
    virtual int findHigherNeighbours(int row, int k, int *neighbours, double *distances,
                                     double minimumDistance)
        = 0;
};

} // namespace reduction
