// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/bound_report.h"

#include "assignment/core/lagrangian_bound.h"

namespace assignment {

// Words a bound as one line: an optimal solution gives only its ER, any other also its gap and
// upper bound, formatted by gapText and upperBoundText.
std::string resultLine(const BoundReport &bound) {
    if (bound.optimal)
        return "the solution is optimal (ER=" + revenueText(bound.er) + ")";
    return "Best solution ER=" + revenueText(bound.er) + " is within "
           + gapText(bound.er, bound.upperBound) + " % of the upper bound "
           + upperBoundText(bound.upperBound);
}

} // namespace assignment
