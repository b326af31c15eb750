// SPDX-License-Identifier: LicenseRef-Koralith
// The AssignmentSolver operator: which products (ads) every customer receives, none or exactly X
// different ones, so that the expected revenue is highest within every product's quantity.
#pragma once

#include "action_item.h"
#include "assignment_parameters.h"
#include "core/checked_array.h"
#include "core/revenue_store.h"
#include "core/solution.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

/// Input pin 0: customers (a key column and one purchase-probability column per product).
/// Input pin 1: products (name, margin, maximum quantity). Output pin 0: one row per customer with
/// the assignment, the expected revenue of every product and the customer's total.
class AssignmentSolver : public ActionItem
{
public:
    AssignmentSolver(const XMLNode &node, GlobalParameters *globalParameters);
    ~AssignmentSolver() override;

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
    int fullTableRequiredToComputeMetas(int pin, bool &full) override;
    ActionItem *createFromXML(const XMLNode &node, GlobalParameters *globalParameters) override;

    AssignmentParameters parameters;

    /// Stop flags of the search, cleared by the dialog's stop buttons (UI thread) and polled by
    /// the solver (worker thread). continueAll is set again at every run start; continueMinor at
    /// the start of every search phase.
    std::atomic<unsigned char> continueAll{1};
    std::atomic<unsigned char> continueMinor{1};

private:
    static bool computeRoutineEntry(ActionItem *op);
    /// One step of a run: load one input row, or solve and write one output row. True when the
    /// run is over (finished or failed).
    bool computeStep();

    // Loading (problem_loading.cpp).
    bool startLoading();
    bool locateProductColumns(OneRow *row, int &nameColumn, int &marginColumn, int &maxColumn);
    bool readProductsFromPin1(OneRow *row, int nameColumn, int marginColumn, int maxColumn);
    bool readListedProducts(OneRow *row, int nameColumn, int marginColumn, int maxColumn);
    bool locateCustomerColumns(OneRow *row);
    bool loadCustomer(OneRow *row);
    void solve();
    void fail(const QString &message);

    // Output (result_output.cpp).
    void declareOutputLayout();
    void writePlaceholderRow();
    bool writeResultRow();

    // Run state, all released by endRun.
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
