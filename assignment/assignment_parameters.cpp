// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/assignment_parameters.h"

namespace {

using Record = ParameterRecord<AssignmentParameters>;

} // namespace

// The members have no initialisers in the header, so this call is what gives the numbers and flags
// a defined value: nIter becomes 3, seed 5, rhoStartPercentile 0.5 and useNameFromList true. A new
// member therefore needs a record in the table, or it is left indeterminate. The first object made
// may also be what builds the table. For that reason nothing that runs while the table is being
// built may create an AssignmentParameters, as this constructor would then re-enter the
// initialisation of the function's static, which C++ leaves undefined.
AssignmentParameters::AssignmentParameters() { assignmentParameterTable().setDefaults(*this); }

// The order of the records is separate from the positions given by readAt() and the two save
// calls: rhoStartPercentile stands after stopInnerLoop but is read at 16 and saved at 15, before
// it. Read positions 1 to 21 and save positions 1 to 20 are each used once, and a new record must
// not repeat one; productList has no save position. The run's range and the dialog's are separate
// too: a stored nIter of 0 runs as 1 but is shown as 3, and a rhoStartPercentile of 1.5 runs as 1
// but is shown as 99.99.
const ParameterTable<AssignmentParameters> &assignmentParameterTable() {
    // The texts and numbers are saved always, the category texts and the flags only when they
    // differ from their defaults; lagrangianStart is saved after every older attribute, so that
    // an element without it reads as before.
    static const ParameterTable<AssignmentParameters> table(
        RefusalWording::Bare,
        {
            Record::text("nAds", &AssignmentParameters::nAds, "3")
                .readAt(2)
                .alwaysSavedAt(1)
                .allowed("an integer of 1 or more, may hold host variables ${NAME}")
                .help("X: how many different products every served customer receives. With "
                      "useNameFromList it\n"
                      "may not exceed the number of products in productList."),
            Record::column("primaryKey", &AssignmentParameters::primaryKey)
                .readAt(3)
                .alwaysSavedAt(2)
                .allowed("a column of pin 0")
                .help("The customer key, written as the output's first column."),
            Record::column("productName", &AssignmentParameters::productName, "ProductName")
                .readAt(4)
                .alwaysSavedAt(3)
                .allowed("a column of pin 1")
                .help("The product names on pin 1; each name once."),
            Record::column("productMargin", &AssignmentParameters::productMargin, "Margin")
                .readAt(5)
                .alwaysSavedAt(4)
                .allowed("a numeric column of pin 1")
                .help("The margin of each product: what one sale earns."),
            Record::column("productMinQuantity", &AssignmentParameters::productMinQuantity,
                           "MinQuantity")
                .readAt(6)
                .alwaysSavedAt(5)
                .keptOnly()
                .allowed("a column of pin 1")
                .help("Kept and saved; the run does not read it (every minimum quantity is 0)."),
            Record::column("productMaxQuantity", &AssignmentParameters::productMaxQuantity,
                           "MaxQuantity")
                .readAt(7)
                .alwaysSavedAt(6)
                .allowed("a numeric column of pin 1")
                .help("The most customers a product may be given to; a product with 0 or less "
                      "takes no part\n"
                      "and is written as 0 in every row."),
            Record::column("productCategory", &AssignmentParameters::productCategory)
                .readAt(8)
                .savedAt(7)
                .keptOnly()
                .allowed("a column of pin 1")
                .help("Kept and saved; the run does not read it (no category limits)."),
            Record::column("categoryName", &AssignmentParameters::categoryName, "CategoryName")
                .readAt(9)
                .savedAt(8)
                .keptOnly()
                .allowed("a column name")
                .help("Kept and saved; the run does not read it."),
            Record::column("categoryMaxQuantity", &AssignmentParameters::categoryMaxQuantity,
                           "CategoryMaxQuantity")
                .readAt(10)
                .savedAt(9)
                .keptOnly()
                .allowed("a column name")
                .help("Kept and saved; the run does not read it."),
            Record::flag("useNameFromList", &AssignmentParameters::useNameFromList, true)
                .readAt(1)
                .savedAt(19)
                .help("1: the products are the columns of productList. 0: the products are the "
                      "names found in\n"
                      "the productName column of pin 1, each the name of a probability column of "
                      "pin 0."),
            Record::columnList("productList", &AssignmentParameters::productList)
                .readAt(21)
                .allowed("probability columns of pin 0")
                .help("With useNameFromList 1: the probability columns of pin 0, one per product, "
                      "each also a\n"
                      "name in the productName column of pin 1. A name may be given once only."),
            // Counts below their least meaningful value run as that value.
            Record::integer("nIter", &AssignmentParameters::nIter, 3)
                .readAt(11)
                .alwaysSavedAt(10)
                .runAcceptsAtLeast(1, OutOfRange::RunsAtBound)
                .dialog(3, 99)
                .help("Complex search: rho, the weight of infeasibility, is updated every nIter "
                      "minor\n"
                      "iterations; a phase also takes 3 x nIter iterations to warm up."),
            Record::integer("nIterDiversification", &AssignmentParameters::nIterDiversification, 1)
                .readAt(12)
                .alwaysSavedAt(11)
                .runAcceptsAtLeast(1, OutOfRange::RunsAtBound)
                .dialog(1, 99)
                .help("Complex search: minor iterations of every diversification phase."),
            Record::integer("stoppinCriteriaNIterWithoutImprovements",
                            &AssignmentParameters::stoppinCriteriaNIterWithoutImprovements, 30)
                .readAt(13)
                .alwaysSavedAt(12)
                .runAcceptsAtLeast(0, OutOfRange::RunsAtBound)
                .dialog(10, 999999999)
                .help("Complex search: a phase ends after this many minor iterations without a "
                      "better feasible\n"
                      "solution."),
            Record::integer("highLevelIteration", &AssignmentParameters::highLevelIteration, 0)
                .readAt(14)
                .alwaysSavedAt(13)
                .runAcceptsAtLeast(0, OutOfRange::RunsAtBound)
                .dialog(0, 999999999)
                .help("Major iterations of the complex search (diversification phases between "
                      "its normal\n"
                      "phases); 0 leaves the complex search out."),
            Record::integer("tabuListSize", &AssignmentParameters::tabuListSize, 80)
                .readAt(15)
                .alwaysSavedAt(14)
                .runAcceptsAtLeast(0, OutOfRange::RunsAtBound)
                .dialog(2, 999999999)
                .help("Simple and complex searches: for how many iterations a changed pair stays "
                      "tabu."),
            Record::integer("seed", &AssignmentParameters::seed, 5)
                .readAt(17)
                .alwaysSavedAt(16)
                .dialog(-1, 999999999)
                .help("The seed of the random generator, which orders the customers for the "
                      "searches; -1 takes a\n"
                      "seed from the clock, so two runs may differ (the log gives the seed "
                      "used)."),
            Record::integer("stopInnerLoop", &AssignmentParameters::stopInnerLoop, 1000)
                .readAt(18)
                .alwaysSavedAt(17)
                .runAcceptsAtLeast(0, OutOfRange::RunsAtBound)
                .dialog(1, 999999999)
                .help("Complex search: the most minor iterations of a phase, also of one that "
                      "never becomes\n"
                      "feasible."),
            // The dialog's box shows a percentage.
            Record::real("rhoStartPercentile", &AssignmentParameters::rhoStartPercentile, 0.5)
                .readAt(16)
                .alwaysSavedAt(15)
                .runAccepts(0, 1, OutOfRange::RunsAtBound)
                .dialog(10.0, 99.99, 1.0, 2)
                .dialogScale(100)
                .help("Complex search: the starting rho is this percentile of the expected "
                      "revenues of the\n"
                      "assigned pairs. A value outside 0 to 1 runs at the nearest bound, with a "
                      "warning."),
            Record::flag("intensification", &AssignmentParameters::intensification, false)
                .readAt(19)
                .savedAt(18)
                .help("Complex search: 1 follows every normal phase with an intensification "
                      "phase that keeps\n"
                      "the pairs held for most of the search so far (the dialog's check box says "
                      "the opposite:\n"
                      "\"No intensification phase\")."),
            Record::flag("lagrangianStart", &AssignmentParameters::lagrangianStart, false)
                .readAt(20)
                .savedAt(20)
                .help("1: minimise the Lagrangian bound of the problem, then place the products "
                      "exactly with a\n"
                      "min-cost flow from its multipliers. With nAds 1 that is the optimum, and "
                      "the log says\n"
                      "\"the solution is optimal\"; with more, the flow also improves which "
                      "customers are served\n"
                      "and the log gives the gap to the upper bound. The searches follow only "
                      "when\n"
                      "highLevelIteration is not 0. The fastest way to an optimal or "
                      "near-optimal table on\n"
                      "large problems; it uses every thread OpenMP offers (OMP_NUM_THREADS)."),
        });
    // The table is built on the first call and every later call returns the same object, so
    // callers may keep the reference for as long as the program runs. The language makes that
    // first call safe when several threads reach it together. Since the one table serves every
    // operator and dialog, it holds only the description of the parameters; the values live in
    // each AssignmentParameters and are reached through the member pointers.
    return table;
}
