// SPDX-License-Identifier: LicenseRef-Koralith
// One run of AssignmentSolver: loading the problem, solving it, writing one row per customer.
#pragma once

#include "assignment/assignment_parameters.h"
#include "assignment/core/checked_array.h"
#include "assignment/core/problem.h"
#include "assignment/core/revenue_store.h"
#include "assignment/core/solution.h"

#include "plugin/contract/row.h"

#include <QString>
#include <QStringList>
#include <QVector>

class ActionItem;
class OneRow;

/// The run state of the operator, from run start to run end. The first call reads the product
/// table of input pin 1, then every call stores one customer row of input pin 0 in a paged
/// revenue store; once the customers are exhausted the solver runs, and every call writes one
/// output row, in input order: the customer's key, a 0/1 column per product, the expected revenue
/// of every product and the customer's total, then a 0 column per product without capacity.
/// Every column and number is checked on the way; a failure is logged and fails the run.
class AssignmentRun {
public:
    AssignmentRun() = default;
    AssignmentRun(const AssignmentRun &) = delete;
    AssignmentRun &operator=(const AssignmentRun &) = delete;

    /// Run start for op: forgets any earlier run, copies the parameters (the dialog may edit the
    /// operator's during the run), checks the number of ads and the product list, and warns
    /// about every value the run replaces (adjusted: what loading replaced). True, as startRun
    /// answers the host, when the run is refused: the error logged, op's run failed. The solver
    /// polls stopFlags.
    bool start(ActionItem &op, const AssignmentParameters &parameters,
               const AdjustedValues &adjusted, assignment::StopFlags stopFlags);
    /// One call of the compute routine for op; true when the run is over (finished or failed).
    bool step(ActionItem &op);
    /// Run end: frees the problem, the solution and the buffers.
    void release();

private:
    /// The solver's settings from the parameters, values out of range replaced in the run's copy
    /// (each with its warning).
    void prepareSettings(const AdjustedValues &adjusted);

    // Loading (problem_loading.cpp).
    bool startLoading(ActionItem &op);
    bool locateProductColumns(ActionItem &op, const OneRow &row, int &nameColumn, int &marginColumn,
                              int &maxColumn);
    bool readProductsFromPin1(ActionItem &op, OneRow *row, int nameColumn, int marginColumn,
                              int maxColumn);
    bool readListedProducts(ActionItem &op, OneRow *row, int nameColumn, int marginColumn,
                            int maxColumn);
    /// One warning for every product taking part whose margin is below 0: the run takes it,
    /// and writes no solution that earns less than one it met (the empty one included).
    void warnOfNegativeMargins() const;
    bool locateCustomerColumns(ActionItem &op, const OneRow &row);
    bool loadCustomer(ActionItem &op, OneRow *row);
    void solve(ActionItem &op);

    // Output (result_output.cpp).
    void declareOutputLayout(ActionItem &op);
    void writePlaceholderRow(ActionItem &op);
    bool writeResultRow(ActionItem &op);

    AssignmentParameters m_parameters;
    assignment::StopFlags m_stopFlags;
    assignment::SolverSettings m_settings;
    int m_nAds = 0; ///< X, parsed at run start
    bool m_firstCall = true;
    int m_outputRow = 0;
    QStringList m_productNames;
    QVector<double> m_productMargins;
    QVector<int> m_productMinQuantities;
    QVector<int> m_productMaxQuantities;
    QStringList m_zeroQuantityProducts;
    QVector<int> m_probabilityColumns;
    int m_keyColumn = -1;
    QStringList m_customerKeys;
    int m_nProducts = 0;  ///< products of the solved problem (P)
    int m_nCustomers = 0; ///< customers of the solved problem (rows to write)
    assignment::RevenueStore m_revenuePages;
    assignment::CheckedArray<float> m_revenueMatrix; ///< (C+1)·P, see assignment::Problem
    assignment::Solution m_bestSolution;
    RowBuffer m_rowBuffer{0};
};
