// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/knn_parameters.h"

#include "plugin/frame/shared_parameters.h"

namespace {

using Record = ParameterRecord<KnnParameters>;

} // namespace

// The numeric fields have no initialisers of their own, so they hold indeterminate values until
// setDefaults() writes them. A numeric field added to the struct therefore needs a record with a
// default in the table below, or it stays unset in every new object. The first KnnParameters built
// may also be what builds the table. The records refer to fields through member pointers, and
// building the table must not itself create a KnnParameters, since that would re-enter the table's
// static initialisation.
KnnParameters::KnnParameters() { knnParameterTable().setDefaults(*this); }

// A record's place in the list, its readAt and its savedAt are three separate orders: k stands
// third, is read at 1 and saved at 11. The read positions run from 1 to 16 and the saved ones from
// 1 to 15, without gaps or repeats; variables alone has no saved position. Moving a record in the
// list changes the order in which the run checks the parameters but leaves both positions as they
// are, and a new record needs numbers that no other record uses.
const ParameterTable<KnnParameters> &knnParameterTable() {
    // The table is built on the first call, and C++ lets one thread build it while others wait.
    // What the dialog offers and what a run accepts are separate limits. For k the dialog starts
    // at 2 while a run takes 1 to 255, so k=1 can come from a saved element, and 300 is refused at
    // the start. An out-of-range value is not handled alike everywhere: searchMethod=3 is refused,
    // but distanceDefinition=7 runs as 1. Code that reads the parameters outside a run can
    // therefore meet values beyond the run's limits.
    static const ParameterTable<KnnParameters> table(
        RefusalWording::Bare,
        {
            Record::column("primaryKey", &KnnParameters::primaryKey)
                .readAt(4)
                .savedAt(2)
                .allowed("a column of pin 0")
                .help("The column whose text names each row in the output (its first column)."),
            Record::columnList("variables", &KnnParameters::variables)
                .readAt(14)
                .allowed("numeric columns of pin 0")
                .help("The columns the distances are measured in. Every cell must hold a number: "
                      "a text or empty\n"
                      "cell stops the run with an error. For the Earth distance give exactly two: "
                      "the latitude, then\n"
                      "the longitude."),
            // The counts of the lists are bytes, and storage, index and lists need room for a row.
            Record::integer("k", &KnnParameters::k, 10)
                .readAt(1)
                .savedAt(11)
                .runAccepts(1, 255, OutOfRange::Refused)
                .dialog(2, 999999999)
                .help("How many neighbours every row gets."),
            Record::signedByte("distanceDefinition", &KnnParameters::distanceDefinition, 0)
                .readAt(3)
                .savedAt(1)
                .runAcceptsOr(0, 4, 1, "1 (L1)")
                .help("The distance:\n"
                      "  0  L2: the Euclidean distance (written as the true distance, the square "
                      "root).\n"
                      "  1  L1: the sum of the absolute differences.\n"
                      "  2  0.9 x L-infinity + 0.1 x L1 (L1 here the mean absolute difference).\n"
                      "  3  0.95 x L-infinity + 0.05 x L1 (likewise).\n"
                      "  4  Earth distance in kilometres: variables are the latitude and the "
                      "longitude in\n"
                      "     decimal degrees (latitude within -90 to 90, longitude within -360 to "
                      "360); the\n"
                      "     great-circle distance on a sphere whose radius follows the mean "
                      "latitude of the two\n"
                      "     points, 6378 - 21 x sin(mean latitude) km (6357 km at the North Pole, "
                      "6399 km at the\n"
                      "     South Pole).\n"
                      "Another value runs as 1 (L1), with a warning."),
            Record::text("minDist", &KnnParameters::minDist, "-1")
                .readAt(10)
                .savedAt(9)
                .allowed("a number, may hold host variables ${NAME}")
                .help("Neighbours at this distance or nearer are left out of the results; -1 "
                      "leaves out none, and\n"
                      "an empty text means 0 (which leaves out rows at the same place). For L2 it "
                      "is compared with\n"
                      "the squared distance. Host variables are expanded when the run starts; a "
                      "text that is not\n"
                      "a number then stops the run."),
            Record::column("from", &KnnParameters::from)
                .readAt(5)
                .savedAt(3)
                .allowed("a numeric column of pin 0, or empty")
                .help("Optional: only the rows whose cell here is not 0 get neighbours (a text or "
                      "empty cell\n"
                      "counts as not 0); the others keep empty neighbour cells."),
            Record::column("to", &KnnParameters::to)
                .readAt(6)
                .savedAt(4)
                .allowed("a numeric column of pin 0, or empty")
                .help("Optional: only the rows whose cell here is not 0 may be neighbours. A row "
                      "that neither\n"
                      "gets nor may be a neighbour is left out of the output."),
            Record::integer("m", &KnnParameters::m, 1)
                .alsoReadAs("M")
                .readAt(7)
                .savedAt(5)
                .runAcceptsAtLeast(1, OutOfRange::Refused)
                .dialog(1, 999999999)
                .help("The number of projection axes of the index. More axes find neighbours in "
                      "fewer distance\n"
                      "computations on data with several variables, at the cost of memory (one "
                      "sorted order of\n"
                      "the rows per axis)."),
            blockSizeParameter(&KnnParameters::blockSize, 100000).readAt(11).savedAt(10),
            Record::integer("maxNeighbour", &KnnParameters::maxNeighbour, 30000)
                .readAt(12)
                .savedAt(12)
                .runAcceptsAtLeast(1, OutOfRange::Refused)
                .dialog(50, 999999999, 1000)
                .help("The most distances one row's search may compute (at least 2 x m). Below "
                      "the number of\n"
                      "rows it bounds the time of every search and makes the search approximate. "
                      "With the Earth\n"
                      "distance a row that the straight line through the Earth already shows to "
                      "be farther than\n"
                      "the current k-th neighbour is passed over without its distance, and does "
                      "not count."),
            Record::real("optimisticStop", &KnnParameters::optimisticStop, 0.9)
                .readAt(13)
                .savedAt(13)
                .dialog(0.5, 1.0, 0.05, 3)
                .allowed("any, the dialog offers 0.5 to 1")
                .help("A row's search stops once the smallest distance that the nearest "
                      "unscanned projection gap\n"
                      "allows exceeds this factor times the current k-th distance (for L2 and L1 "
                      "the gap itself,\n"
                      "for the two mixtures the gap x (w_inf / sqrt(n) + w_1 / n) with n "
                      "variables, for the\n"
                      "Earth distance 2 x 6357 km x asin(gap / 2), the gap taken between unit "
                      "vectors). 1 is the\n"
                      "safe rule; below 1 the search stops sooner and is approximate."),
            Record::integer("searchMethod", &KnnParameters::searchMethod, 0)
                .readAt(15)
                .savedAt(14)
                .runAccepts(0, 2, OutOfRange::Refused)
                .dialog(0, 2)
                .help("How the neighbours are searched:\n"
                      "  0  Projection index: the search above, which m, maxNeighbour and "
                      "optimisticStop steer;\n"
                      "     approximate unless they make it exact.\n"
                      "  1  Exact: the true k nearest rows for every distance, with from, to and "
                      "minDist; of rows\n"
                      "     at the same distance the lower This_Idx comes first, at the k-th "
                      "place too. It chooses\n"
                      "     its structure from the rows (a tree for few variables, blocks of rows "
                      "for many) and\n"
                      "     ignores m, maxNeighbour and optimisticStop.\n"
                      "  2  Graph: approximate, for many variables, with L2, L1 and the two "
                      "mixtures: a graph of\n"
                      "     each row's nearest rows, built by neighbour descent from trees of "
                      "random splits, is\n"
                      "     searched from every row, the search widened until 500 sampled rows "
                      "find 0.995 of their\n"
                      "     exact neighbours. from, to, minDist, ties and distances as in 1; seed "
                      "draws the graph.\n"
                      "     With the Earth distance it runs as 1, and the log says so."),
            Record::integer("seed", &KnnParameters::seed, 0)
                .readAt(9)
                .savedAt(8)
                .dialog(-1, 999999999)
                .help("The seed of the random generator that draws the projection axes (and the "
                      "graph of\n"
                      "searchMethod 2); -1 takes a seed from the clock, so two runs may differ."),
            threadLimitParameter(&KnnParameters::ncpu).readAt(2).savedAt(6),
            Record::unsignedByte("algo", &KnnParameters::algo, 0)
                .readAt(8)
                .savedAt(7)
                .keptOnly()
                .help("Kept and saved with the element for older hosts; the run does not read "
                      "it."),
            // Written last, and only when not 0, so elements of one process stay as they were.
            Record::integer("distributedSearch", &KnnParameters::distributedSearch, 0)
                .readAt(16)
                .savedAt(15)
                .runAccepts(0, 1, OutOfRange::Refused)
                .help("How a run across processes (mpirun) shares the search; one process "
                      "ignores it.\n"
                      "  0  replicated: every process holds all rows and searches its share of "
                      "them; the\n"
                      "     result is that of one process.\n"
                      "  1  sharded: every process holds a shard of the rows, cut along the first "
                      "projection\n"
                      "     axis, and the searches visit the other shards as their k-th distances "
                      "ask; exact, and\n"
                      "     that of one process, with optimisticStop 1 and maxNeighbour at least "
                      "the rows,\n"
                      "     approximate otherwise."),
        });
    // Each call returns the same object, which lives until the program ends, so a caller may keep
    // the reference. The KnnParameters constructor takes its defaults from it, the KNN constructor
    // reads a saved element through it and KNN::saveXML() writes through it. One changed record
    // therefore acts on new, loaded and saved operators alike, and a changed default also gives a
    // different value to each KnnParameters built afterwards.
    return table;
}

// Only minDist decides the version; no other parameter, distributedSearch included, has a part in
// it. Parameters left at their defaults hold "-1" and give 2.08. Each other text gives 2.43: "0",
// an empty text, "${NAME}", and also "-1.0", although that is the same number. A change to the
// default text of minDist in the table would thus also change the version of an operator saved
// with its defaults, unless the text compared here changes with it.
double knnSaveVersion(const KnnParameters &parameters) {
    // The text is compared, not its value, because minDist may hold host variables that are
    // expanded only when a run starts; at save time there may be no number to compare. The match
    // is exact, so a space before or after the -1 already gives 2.43.
    return parameters.minDist == QLatin1String("-1") ? 2.08 : 2.43;
}
