// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN operator: for every kept row of input pin 0, its k nearest rows and their distances.
#pragma once

#include "knn_parameters.h"
#include "neighbour_lists.h"
#include "row_flags.h"
#include "row_storage.h"

#include "action_item.h"
#include "row.h"

#include <QStringList>
#include <QVector>

class KNN : public ActionItem {
public:
    KNN(const XMLNode &node, GlobalParameters *globalParameters);
    ~KNN() override;
    KNN(const KNN &) = delete;
    KNN &operator=(const KNN &) = delete;

    const char *getName() override;
    UpdateClassWidget *createDialog(QWidget *parent) override;
    QPixmap getIcon(double size) override;
    QString getDescription() override;
    void showHelp() override;
    QStringList getCategories() override;
    QStringList getKeywords() override;
    void saveXML(std::wostream &out, const QString &indent) override;
    bool startRun() override;
    bool endRun() override;
    ComputeRoutine installComputeRoutine() override;
    ActionItem *createFromXML(const XMLNode &node, GlobalParameters *globalParameters) override;

    /// The parameters; the dialog edits them in place. A run reads them and never writes them.
    KnnParameters &parameters() { return m_parameters; }
    const KnnParameters &parameters() const { return m_parameters; }

private:
    static bool computeRoutineOf(ActionItem *op);
    /// One call of the compute routine: reads one input row or writes one output row.
    bool compute();
    bool prepareFirstRow(OneRow *row);
    bool storeRow(OneRow *row);
    /// Builds the index and the lists over the stored rows; true when the run must end (a stop).
    bool search();
    void declareOutputColumns(OneRow *out);
    void writePlaceholderRow();
    void writeOutputRow(int j);
    void releaseRunState();

    KnnParameters m_parameters;

    // Run state, from run start to run end.
    bool m_firstCall = true;
    bool m_searched = false;
    int m_keyColumn = -1;
    int m_fromColumn = -1;
    int m_toColumn = -1;
    QVector<int> m_columnIndices;
    neighbours::RowStorage m_rows;
    QStringList m_keyTexts;
    neighbours::RowFlags m_fromFilter;
    neighbours::RowFlags m_toFilter;
    int m_rowCount = 0;
    int m_nextOutputRow = 0;
    neighbours::NeighbourLists m_lists; // the output cells point into these
    RowBuffer m_rowBuffer{0};
};
