// SPDX-License-Identifier: LicenseRef-Koralith
// One run of DatasetReduction: reading the rows, running the algorithm, writing the segments.
#pragma once

#include "neighbours/core/row_storage.h"
#include "plugin/contract/row.h"
#include "plugin/frame/key_texts.h"
#include "plugin/frame/numeric_row.h"
#include "plugin/frame/parameter_xml.h"
#include "plugin/support/checked_vector.h"
#include "reduction/core/clustering.h"
#include "reduction/core/nn_grouping.h"
#include "reduction/reduction_parameters.h"

#include <QString>

class ActionItem;
class OneRow;

/// The run state of the operator, from run start to run end. Rows of input pin 0 are kept as
/// floats, one per variable, in the kernel's row storage with blocks of blockSize rows. Once the
/// input is exhausted the chosen algorithm runs, and every input row gets one output row, in input
/// order: its key, its segment and, for the clustering algorithms, the segment's weight, its
/// distance to the centre and the centre's coordinates.
class ReductionRun {
public:
    ReductionRun() = default;
    ~ReductionRun() { release(); }
    ReductionRun(const ReductionRun &) = delete;
    ReductionRun &operator=(const ReductionRun &) = delete;

    /// Run start for op: forgets any earlier run and copies parameters (the dialog may edit the
    /// operator's during a run). True, as startRun answers the host, when the run is refused: it
    /// cannot use them (each reason logged, op's run failed); values the run replaces (adjusted:
    /// what loading replaced) are warned of.
    bool start(const ReductionParameters &parameters, const AdjustedValues &adjusted,
               ActionItem &op);
    /// One call of the compute routine for op; true when the run is over (done, failed or stopped).
    bool step(ActionItem &op);
    /// Run end: frees every row, result and buffer.
    void release();

    /// Storage blocks allocated by the last run, also after run end (for tests of the layout).
    int blocksAllocated() const { return m_blocksAllocated; }
    /// Input rows stored so far.
    int rowCount() const { return m_rowCount; }

private:
    /// Finds the variables and the key of row; false when one is missing (each logged).
    bool locateColumns(ActionItem &op, const OneRow &row);
    bool checkParameters(ActionItem &op) const;
    /// Puts what the run uses in place of values it cannot (adjusted: what loading replaced) into
    /// the copy, each with its warning.
    void useReplacedValues(const AdjustedValues &adjusted);
    bool storeRow(ActionItem &op, const OneRow &row);
    bool dispatch(ActionItem &op);
    /// The dispatch when this rank's rows are one part of a table that several ranks read
    /// (reduction_ranks.cpp); true when the run must end.
    bool dispatchAcrossRanks(ActionItem &op);
    /// The N-by-N regrouping, on rank 0 over every rank's rows, the segments handed back.
    bool regroupOnRankZero(ActionItem &op, long long firstRow, long long totalRows, int threads);
    /// Smart Centers and k-means, each rank on the rows its threads' shares cover.
    bool clusterAcrossRanks(ActionItem &op, long long firstRow, long long totalRows, int threads);
    /// Settings of the clustering algorithms from the parameters.
    reduction::ClusteringSettings clusteringSettings(int threads) const;
    /// Settings of the N-by-N regrouping from the parameters.
    reduction::GroupingSettings groupingSettings(int threads) const;
    /// Hands the clustering's result to the output: columns, distances, centres.
    void publishClustering(ActionItem &op);
    /// Only the layout is wanted: the columns and one row of null cells.
    void writeLayoutRow(ActionItem &op);
    void declareColumns(OneRow &out) const;
    void writeRow(ActionItem &op, int r);

    ReductionParameters m_parameters; // a copy: the dialog may edit the operator's during a run
    bool m_firstCall = true;
    int m_keyColumn = -1;
    NumericRowReader m_numbers; // the variables and their columns
    neighbours::RowStorage m_rows;
    int m_rowCount = 0; // kept after run end, as the blocks allocated
    int m_blocksAllocated = 0;
    KeyTexts m_keys;
    int m_nextOutputRow = 0;

    bool m_clustered = false; // a clustering algorithm (else the N-by-N regrouping)
    reduction::Clustering m_clustering;
    CheckedVector<int> m_segments;
    bool m_rootDistances = true; // "L2": the output distance is the root of the stored square
    CheckedVector<double> m_outputValues; // distance, then the centre's coordinates
    RowBuffer m_rowBuffer;
};
