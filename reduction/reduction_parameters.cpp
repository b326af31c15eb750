// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/reduction_parameters.h"

#include "plugin/frame/shared_parameters.h"

namespace {

using Record = ParameterRecord<ReductionParameters>;

// Tells whether newSize and nRetry matter to the run; the table passes it to usedWhen() for both.
// The range test relies on the three clustering algorithms having consecutive values, 1 to 3. An
// unknown algorithm such as 7 counts as not clustering, which leaves its refusal to the check on
// algo itself. A new clustering algorithm outside this range would have to be added here.
bool clustering(const ReductionParameters &p) {
    return p.algo >= kSmartCentersOnly && p.algo <= kSmartCentersAndKMeans;
}

// Tells whether nIter matters, for the table's usedWhen(). It is narrower than clustering(): Smart
// Centers alone (1) places centres without iterating, so a bad nIter is no concern there, while
// newSize and nRetry still are.
bool runsKMeans(const ReductionParameters &p) {
    return p.algo == kKMeansOnly || p.algo == kSmartCentersAndKMeans;
}

} // namespace

// Takes the defaults from the table, so each is written down once. A new field needs an entry
// there, or this constructor gives it no value. In turn, building the table must not create a
// ReductionParameters: that would enter the initialisation of the table's static a second time
// while it is still under way. The entries hold member pointers, which need no object.
ReductionParameters::ReductionParameters() { reductionParameterTable().setDefaults(*this); }

// Describes each parameter once for every user of it: the operator reads and saves its element
// through this table, the constructor above takes the defaults from it, and the dialog its ranges
// and help. The table is built on the first call, which C++ makes safe when several threads arrive
// together, and it does not depend on the order in which other files' statics are initialised.
const ParameterTable<ReductionParameters> &reductionParameterTable() {
    // The numbers in readAt() and savedAt() are independent of each other and of the listing
    // order: maxDistance has 4 for reading and 3 for saving. Reading uses 1 to 15 and saving 1 to
    // 14, each once, with variables having no saving number, so a new entry needs unused ones.
    // What the run accepts and what the dialog offers also differ on purpose of range: newSize
    // runs from 1 but is offered from 2, and maxNeighbour runs from 1 but is offered from 50.
    // Widening one does not widen the other.
    static const ParameterTable<ReductionParameters> table(
        RefusalWording::NamingTheValue,
        {
            Record::column("primaryKey", &ReductionParameters::primaryKey)
                .readAt(5)
                .savedAt(4)
                .allowed("a column of pin 0")
                .help("The column whose text names each row in the output (its first column)."),
            Record::columnList("variables", &ReductionParameters::variables)
                .readAt(15)
                .allowed("numeric columns of pin 0")
                .help("The columns the distances are measured in. Every cell must hold a number: "
                      "a text or empty\n"
                      "cell stops the run with an error."),
            blockSizeParameter(&ReductionParameters::blockSize, 1000).readAt(11).savedAt(11),
            Record::unsignedByte("algo", &ReductionParameters::algo, kRegroupNByN)
                .readAt(10)
                .savedAt(10)
                .runAccepts(kRegroupNByN, kSmartCentersAndKMeans, OutOfRange::Refused)
                .help("The algorithm:\n"
                      "  0  Re-group rows N by N: groups of at most reductionFactor nearest "
                      "neighbours (uses\n"
                      "     reductionFactor, m and maxNeighbour).\n"
                      "  1  Smart Centers only: places up to newSize centres, each new one a row "
                      "drawn with a\n"
                      "     chance that grows with its distance from the centres so far, until "
                      "every row is\n"
                      "     nearer than maxDistance to its centre (uses newSize, maxDistance, "
                      "smartRetry,\n"
                      "     nRetry).\n"
                      "  2  k-means only: from newSize distinct random rows, at most nIter "
                      "iterations (uses\n"
                      "     newSize, nIter, nRetry).\n"
                      "  3  Smart Centers, then k-means from its centres (uses newSize, "
                      "maxDistance, smartRetry,\n"
                      "     nIter, nRetry).\n"
                      "Any other value is refused."),
            Record::signedByte("distanceDefinition", &ReductionParameters::distanceDefinition, 0)
                .readAt(3)
                .savedAt(2)
                .runAcceptsOr(0, 4, 1, "1 (L1)")
                .allowed("0 to 3, as the dialog offers")
                .help("The distance: 0 L2 (Euclidean), 1 L1 (sum of absolute differences), 2 0.9 "
                      "x L-infinity +\n"
                      "0.1 x mean absolute difference, 3 0.95 x L-infinity + 0.05 x mean absolute "
                      "difference.\n"
                      "A value outside 0 to 4 runs as 1 (L1), with a warning."),
            Record::integer("newSize", &ReductionParameters::newSize, 300000)
                .readAt(1)
                .alwaysSavedAt(1)
                .runAcceptsAtLeast(1, OutOfRange::Refused)
                .usedWhen(clustering)
                .dialog(2, 999999999)
                .help("Smart Centers and k-means: the most segments, the size of the reduced "
                      "table."),
            Record::real("maxDistance", &ReductionParameters::maxDistance, 0.01)
                .readAt(4)
                .savedAt(3)
                .help("Smart Centers: stops placing centres once every row is nearer than this to "
                      "its centre\n"
                      "(compared with the distance as computed: the squared distance for L2)."),
            Record::integer("nRetry", &ReductionParameters::nRetry, 1)
                .readAt(6)
                .savedAt(6)
                .runAcceptsAtLeast(1, OutOfRange::Refused)
                .usedWhen(clustering)
                .dialog(1, 99)
                .help("Smart Centers and k-means: how many times the whole clustering is done "
                      "from new random\n"
                      "draws; the retry with the lowest sum of distances is kept."),
            Record::integer("nIter", &ReductionParameters::nIter, 50)
                .readAt(8)
                .savedAt(7)
                .runAcceptsAtLeast(1, OutOfRange::Refused)
                .usedWhen(runsKMeans)
                .dialog(1, 999999999)
                .help("k-means: the most iterations of one retry."),
            Record::integer("smartRetry", &ReductionParameters::smartRetry, 1)
                .readAt(7)
                .savedAt(5)
                .runAcceptsAtLeast(1, OutOfRange::Tolerated)
                .dialog(1, 999999999)
                .help("Smart Centers: candidates drawn for every new centre, the best kept (below "
                      "2: one)."),
            // Below 2 the run warns that no rows are joined (ReductionRun).
            Record::integer("reductionFactor", &ReductionParameters::reductionFactor, 1)
                .readAt(12)
                .savedAt(14)
                .dialog(2, 126)
                .allowed("2 or more to join rows")
                .help("Re-group N by N: the most rows of a group. Below 2 every row keeps a "
                      "segment of its own\n"
                      "(with a warning)."),
            Record::integer("m", &ReductionParameters::m, 10)
                .alsoReadAs("M")
                .readAt(13)
                .savedAt(12)
                .runAcceptsAtLeast(1, OutOfRange::Tolerated)
                .dialog(1, 999999999)
                .help("Re-group N by N: projection axes of the neighbour index."),
            Record::integer("maxNeighbour", &ReductionParameters::maxNeighbour, 300)
                .readAt(14)
                .savedAt(13)
                .runAcceptsAtLeast(1, OutOfRange::Tolerated)
                .dialog(50, 999999999)
                .help("Re-group N by N: the most distances one neighbour search may compute; it "
                      "bounds the time\n"
                      "and makes the neighbour search approximate."),
            Record::integer("seed", &ReductionParameters::seed, 0)
                .readAt(9)
                .savedAt(9)
                .dialog(-1, 999999999)
                .help("The seed of the random generator (random rows, candidates, projection "
                      "axes); -1 takes a\n"
                      "seed from the clock, so two runs may differ."),
            threadLimitParameter(&ReductionParameters::ncpu).readAt(2).savedAt(8),
        });
    // The table is constant and lives until the program ends, so callers may keep references to it
    // and to its entries, as the dialog's spec() and range() do.
    return table;
}
