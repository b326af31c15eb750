// SPDX-License-Identifier: LicenseRef-Koralith
// One run of KNN: reading the rows, the search, writing every kept row's neighbours.
#pragma once

#include "neighbours/core/neighbour_lists.h"
#include "neighbours/core/row_flags.h"
#include "neighbours/core/row_storage.h"
#include "neighbours/knn_parameters.h"
#include "plugin/contract/row.h"
#include "plugin/frame/key_texts.h"
#include "plugin/frame/numeric_row.h"
#include "plugin/frame/parameter_xml.h"

#include <QStringList>

class ActionItem;
class Collectives;
class OneRow;
class RunControl;

/// The run state of the operator, from run start to run end. Rows of input pin 0 that are searched
/// or may be neighbours (the from and to filter columns) are kept as floats, one per variable, in
/// the kernel's row storage with blocks of blockSize rows, with their key texts. Once the input
/// is exhausted the index and the neighbour lists are built, and every kept row gets one output
/// row, in input order: its key, its number and its k nearest rows with their distances.
class KnnRun {
public:
    KnnRun() = default;
    ~KnnRun() { release(); }
    KnnRun(const KnnRun &) = delete;
    KnnRun &operator=(const KnnRun &) = delete;

    /// Run start: forgets any earlier run and takes a copy of parameters (the dialog may edit the
    /// operator's during a run). True, as startRun answers the host, when the run is refused:
    /// each parameter it cannot use is logged and op's run fails. Values the run replaces
    /// (adjusted: what loading replaced) are warned of and replaced in the copy.
    bool start(const KnnParameters &parameters, const AdjustedValues &adjusted, ActionItem &op);
    /// One call of the compute routine for op: reads one input row or writes one output row; true
    /// when the run is over (done, failed or stopped).
    bool step(ActionItem &op);
    /// Run end: frees the rows, the lists and the buffers.
    void release();

private:
    /// Sizes the machine cannot hold, one error line each.
    QStringList sizeErrors() const;
    /// Finds the variables, the key and the filter columns of row; false when one is missing
    /// (each logged, the run failed).
    bool locateColumns(ActionItem &op, const OneRow &row);
    bool storeRow(ActionItem &op, OneRow *row);
    /// With the Earth distance: whether the stored row is a latitude and a longitude in degrees;
    /// when not, the error is logged and the run failed.
    bool onTheEarth(ActionItem &op, const OneRow &row, const float *stored) const;
    /// Searches the stored rows by searchMethod into the lists; true when the run must end (a
    /// stop, or a search the machine cannot hold).
    bool search(ActionItem &op);
    /// This rank's rows are one part of a table that several ranks read (knn_ranks.cpp): they
    /// agree on the row numbers and search together, every rank its own rows' neighbours. True
    /// when the run must end.
    bool searchAcrossRanks(ActionItem &op);
    /// Every rank holds all rows and the same index (distributedSearch 0).
    bool searchReplicated(ActionItem &op, int totalRows);
    /// Every rank holds a shard of the rows; queries visit the other shards (distributedSearch 1).
    bool searchSharded(ActionItem &op, int totalRows);
    /// Gathers every rank's stored rows, in row order, into rows; and the filters likewise.
    void gatherRows(Collectives &ranks, neighbours::RowStorage &rows, neighbours::RowFlags &from,
                    neighbours::RowFlags &to);
    /// The warning that says how many rows reached the candidate limit, when any did, and the
    /// headline with their share.
    void logCandidateLimit(RunControl &control) const;
    /// A rank whose part of the table holds no row still takes its part in the search.
    void startEmptyPart();
    /// searchMethod 0: builds the projection index and the lists.
    void searchProjectionIndex(ActionItem &op, RunControl &control, int threads);
    /// searchMethod 1: the exact lists.
    void searchExact(ActionItem &op, RunControl &control, int threads);
    /// searchMethod 2 (not the Earth distance): the graph search's lists.
    void searchGraph(ActionItem &op, RunControl &control, int threads);
    /// What every search is asked for: k, the minimum distance, the filters, the threads.
    neighbours::NeighbourListSettings listSettings(int threads) const;
    /// False, with the error logged and the run failed, when bytes for what are more than the
    /// machine holds.
    static bool fitsTheMachine(ActionItem &op, double bytes, const QString &what);
    void declareOutputColumns(OneRow *out) const;
    /// Only the layout is wanted: the columns and one placeholder row.
    void writePlaceholderRow(ActionItem &op);
    void writeOutputRow(ActionItem &op, int j);

    KnnParameters m_parameters; // a copy: the dialog may edit the operator's during a run
    bool m_firstCall = true;
    bool m_searched = false;
    int m_keyColumn = -1;
    int m_fromColumn = -1;
    int m_toColumn = -1;
    NumericRowReader m_numbers; // the variables and their columns
    neighbours::RowStorage m_rows;
    double m_minimumDistance = 0;
    KeyTexts m_keyTexts;
    neighbours::RowFlags m_fromFilter;
    neighbours::RowFlags m_toFilter;
    int m_rowCount = 0;
    int m_firstRow = 0; // the global number of the first stored row: 0 unless ranks share the run
    int m_nextOutputRow = 0;
    neighbours::NeighbourLists m_lists; // the output cells point into these
    RowBuffer m_rowBuffer{0};
};
