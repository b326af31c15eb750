// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/solved_headline.h"

#include "assignment/core/lagrangian_bound.h"
#include "assignment/core/problem.h"
#include "plugin/contract/main_ui.h"
#include "plugin/support/run_control.h"

void setSolvedHeadline(const assignment::Solution &solution, const float *revenue, int nProducts,
                       const std::optional<assignment::BoundReport> &bound) {
    double er = 0.0;
    int served = 0;
    for (int c = 0; c < solution.customerCount(); ++c) {
        const int *products = solution.products(c);
        // Revenues lie customer by customer: with nProducts = 50, product 3 of customer 2 is at 2
        // * 50 + 3 = 103.
        for (int j = 0; j < solution.count(c); ++j)
            er += double(
                      revenue[std::size_t(c) * std::size_t(nProducts) + std::size_t(products[j])])
                  - assignment::kRevenueOffset;
        // A customer counts once, however many products it holds.
        served += solution.count(c) > 0 ? 1 : 0;
    }
    QList<QPair<QString, QString>> values{
        {QStringLiteral("ER"), QString::fromStdString(logNumber(er))}};
    // solve() passes no bound when fewer than m_nAds products take part; neither branch then runs,
    // and the headline goes from ER straight to the customers served. The presence test has to
    // come before the optimal flag is read.
    if (bound && bound->optimal)
        values.append({QStringLiteral("optimal"), QString()});
    else if (bound)
        values.append({{QStringLiteral("gap"),
                        QString::fromStdString(assignment::gapText(bound->er, bound->upperBound))
                            + QLatin1Char('%')},
                       {QStringLiteral("upper bound"),
                        QString::fromStdString(assignment::upperBoundText(bound->upperBound))}});
    // The total includes customers left empty, so an empty assignment for 200 customers reads "0
    // of 200".
    values.append({QStringLiteral("customers served"),
                   QStringLiteral("%1 of %2").arg(served).arg(solution.customerCount())});
    MainUI::setRunHeadline(values);
}
