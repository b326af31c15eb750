// SPDX-License-Identifier: LicenseRef-Koralith
// The DatasetReduction operator through the host stand-in: its XML element, the driver's checks
// and messages, and the output rows of every algorithm.
#include "neighbours/core/distance.h"
#include "reduction/dataset_reduction.h"
#include "tests/support/comma_decimal_locale.h"
#include "tests/support/element_round_trip.h"
#include "tests/support/recording_headline.h"
#include "tests/support/recording_log_sink.h"
#include "tests/support/table_run.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

#include <charconv>
#include <cmath>
#include <locale>
#include <memory>
#include <sstream>

namespace {

std::unique_ptr<DatasetReduction> fromElement(const QString &xml) {
    return loaded<DatasetReduction>(xml);
}

// Only the text that follows the version is compared, so the cases below list nothing but the
// attributes that may vary. The name and version must come first and be spelled exactly so.
std::wstring attributesOf(const std::wstring &element) {
    return attributesAfter(element, L"<DatasetReduction version='2.08'");
}

/// A table of n rows "r0", "r1", ... with nVariables columns v0, v1, ... of seeded values around
/// a few centres.
struct InputTable {
    // The key column "id" comes first here and is missing from variables, so variable j of row r
    // is rows[r][1 + j].
    QStringList columns;
    QVector<QStringList> rows;
    QStringList variables;
};

// The same n, nVariables and seed give the same texts on each call, so expected results can be
// computed from the table itself.
InputTable makeTable(int n, int nVariables, unsigned seed = 1) {
    InputTable t;
    t.columns << "id";
    for (int j = 0; j < nVariables; ++j) {
        t.columns << QStringLiteral("v%1").arg(j);
        t.variables << QStringLiteral("v%1").arg(j);
    }
    unsigned state = seed;
    auto next = [&]() {
        // A linear congruential step that relies on unsigned arithmetic wrapping. The value handed
        // out takes 16 bits from the middle of the state and lies in [0, 1).
        state = state * 1103515245u + 12345u;
        return double((state >> 8) & 0xffff) / 65536.0;
    };
    for (int i = 0; i < n; ++i) {
        QStringList row{QStringLiteral("r%1").arg(i)};
        // Rows with equal i % 4 share a centre. Row 5 in column v1 is 10 * 1 + 1 = 11 plus up to
        // 3, so it lies between 11 and 14, clear of the other three groups at 1, 21 and 31.
        for (int j = 0; j < nVariables; ++j)
            row << QString::number(10.0 * (i % 4) + j + 3 * next(), 'g', 7);
        t.rows.append(row);
    }
    return t;
}

// Sets up an operator that can run as it stands, so that a test changes only the parameter it is
// about. The table's rows are not bound here: run() does that, and the same table must be passed
// to both for the column names to match.
std::unique_ptr<DatasetReduction> reducer(const InputTable &t, int algo) {
    auto op = std::make_unique<DatasetReduction>(XMLNode::emptyNode(), nullptr);
    ReductionParameters &p = op->parameters();
    p.primaryKey = "id";
    p.variables = t.variables;
    p.algo = static_cast<unsigned char>(algo);
    p.newSize = 6;
    p.nIter = 5;
    p.reductionFactor = 3;
    p.ncpu = 2; // small tables: more threads would only wait for one another
    return op;
}

struct Outcome {
    RunOutcome outcome;
    MemoryTable table;
    QVector<MetaInfo> metas;
};

// Each call binds the input afresh and takes the output from that binding, so one operator can be
// run several times without mixing results. Log sinks and headline recorders are not passed in: a
// test constructs them before calling this.
Outcome run(DatasetReduction &op, const InputTable &t) {
    TableRunBinding tables;
    tables.setInput(0, t.columns, t.rows);
    const RunOutcome outcome = runOperator(op, tables);
    return {outcome, tables.output(), tables.outputMetaTypes()};
}

} // namespace

// newSize is written even at its default of 300000, while the other parameters are left out until
// they differ.
TEST(ReductionXml, DefaultElementWritesOnlyNewSize) {
    DatasetReduction op(XMLNode::emptyNode(), nullptr);
    EXPECT_EQ(saved(op),
              L"<DatasetReduction version='2.08' newSize='300000'>\n\n</DatasetReduction>\n");
    // A user's grouping locale changes nothing, and the stream gets its locale back.
    std::wostringstream out;
    // With this locale and these flags, plain stream output would group 300000 with dots, put a
    // comma in 0.25 and add plus signs. The element must show none of that, or it could not be
    // read back everywhere.
    out.imbue(commaDecimalLocale());
    out.setf(std::ios_base::fixed | std::ios_base::showpos);
    out.precision(2);
    // A fractional value is needed here, as the default element holds no decimal separator that
    // the locale could change.
    op.parameters().maxDistance = 0.25;
    op.saveXML(out, QString());
    EXPECT_NE(out.str().find(L" newSize='300000' maxDistance='0.25'>\n"), std::wstring::npos);
    // The flags and precision belong to the caller too, so saveXML has to restore them along with
    // the locale.
    EXPECT_EQ(out.precision(), 2);
    EXPECT_TRUE(out.flags() & std::ios_base::showpos);
    EXPECT_EQ(std::use_facet<std::numpunct<wchar_t>>(out.getloc()).thousands_sep(), L'.');
}

TEST(ReductionXml, WritesWhatDiffersFromTheDefaults) {
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*edit)(ReductionParameters &);
        std::wstring attributes;
    };
    const Case cases[] = {
        {"maxDistance 0.25", [](ReductionParameters &p) { p.maxDistance = 0.25; },
         L" newSize='300000' maxDistance='0.25'"},
        {"distanceDefinition as a number", [](ReductionParameters &p) { p.distanceDefinition = 2; },
         L" newSize='300000' distanceDefinition='2'"},
        {"algo 3", [](ReductionParameters &p) { p.algo = 3; }, L" newSize='300000' algo='3'"},
        {"blockSize and seed",
         [](ReductionParameters &p) {
             // blockSize is assigned before seed but expected after it: the saved order is fixed
             // and does not follow the assignments.
             p.blockSize = 1000;
             p.seed = 7;
         },
         L" newSize='300000' seed='7' blockSize='1000'"},
        {"key escaped", [](ReductionParameters &p) { p.primaryKey = "a'<b"; },
         L" newSize='300000' primaryKey='a&apos;&lt;b'"},
        {"every number in the saved order",
         [](ReductionParameters &p) {
             // The values are all different, so two attributes written under each other's names
             // would be noticed. Each must also differ from its default, or the attribute would be
             // missing.
             p.newSize = 12;
             p.smartRetry = 2;
             p.nRetry = 3;
             p.nIter = 4;
             p.ncpu = 5;
             p.m = 6;
             p.maxNeighbour = 7;
             p.reductionFactor = 8;
         },
         L" newSize='12' smartRetry='2' nRetry='3' nIter='4' ncpu='5' m='6' maxNeighbour='7'"
         L" reductionFactor='8'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new operator for each case keeps the edits of earlier cases out of the element.
        DatasetReduction op(XMLNode::emptyNode(), nullptr);
        c.edit(op.parameters());
        EXPECT_EQ(attributesOf(saved(op)), c.attributes);
    }
}

// Saves an element and loads it into a second operator, so a field that is skipped on either side
// comes back as its default and fails the comparison.
TEST(ReductionXml, RoundTripsEveryField) {
    DatasetReduction op(XMLNode::emptyNode(), nullptr);
    ReductionParameters &p = op.parameters();
    p.newSize = 1234;
    p.nIter = 9;
    p.seed = -1;
    p.blockSize = 1000;
    p.ncpu = 3;
    p.nRetry = 4;
    p.smartRetry = 5;
    p.m = 2;
    p.reductionFactor = 6;
    p.maxNeighbour = 77;
    p.distanceDefinition = 3;
    p.algo = 2;
    // 0.125 is a power of two and exact in binary, so the loaded value can be compared for
    // equality.
    p.maxDistance = 0.125;
    // Quotes and angle brackets have a meaning in XML, and the spaces must survive too. The
    // variables below test the same for list items, which are stored apart from the attributes.
    p.primaryKey = "key 'one' <1>";
    p.variables = QStringList{"x", "y z", "w<"};
    const auto back = reloaded(op);
    const ReductionParameters &q = back->parameters();
    EXPECT_EQ(q.newSize, 1234);
    EXPECT_EQ(q.nIter, 9);
    EXPECT_EQ(q.seed, -1);
    EXPECT_EQ(q.blockSize, 1000);
    EXPECT_EQ(q.ncpu, 3);
    EXPECT_EQ(q.nRetry, 4);
    EXPECT_EQ(q.smartRetry, 5);
    EXPECT_EQ(q.m, 2);
    EXPECT_EQ(q.reductionFactor, 6);
    EXPECT_EQ(q.maxNeighbour, 77);
    EXPECT_EQ(q.distanceDefinition, 3);
    EXPECT_EQ(q.algo, 2);
    EXPECT_EQ(q.maxDistance, 0.125);
    EXPECT_EQ(q.primaryKey, p.primaryKey);
    EXPECT_EQ(q.variables, p.variables);
}

TEST(ReductionXml, LoadsDefaultsAndBothSpellingsOfM) {
    // Attributes that are absent keep their defaults, so a short element has to load as a complete
    // set of parameters.
    const auto empty = fromElement("<DatasetReduction version='2.08' newSize='5'/>");
    EXPECT_EQ(empty->parameters().maxDistance, 0.01);
    EXPECT_EQ(empty->parameters().algo, 0);
    EXPECT_EQ(empty->parameters().m, 10);
    EXPECT_EQ(empty->parameters().newSize, 5);
    EXPECT_EQ(fromElement("<DatasetReduction m='3'/>")->parameters().m, 3);
    EXPECT_EQ(fromElement("<DatasetReduction M='4'/>")->parameters().m, 4);
    // The 8-bit parameters keep the low eight bits.
    EXPECT_EQ(
        fromElement("<DatasetReduction algo='259' distanceDefinition='255'/>")->parameters().algo,
        3);
    // 255 has all eight low bits set, which a signed char reads as -1. For algo, which is
    // unsigned, 259 = 256 + 3 leaves 3.
    EXPECT_EQ(fromElement("<DatasetReduction distanceDefinition='255'/>")
                  ->parameters()
                  .distanceDefinition,
              -1);
}

TEST(ReductionRun, EmptyInputEndsWithoutOutput) {
    InputTable t = makeTable(0, 2);
    auto op = reducer(t, 3);
    RecordingLogSink log;
    const Outcome result = run(*op, t);
    EXPECT_EQ(result.outcome, RunOutcome::Succeeded);
    EXPECT_TRUE(result.table.rows.isEmpty());
    // Level 3 carries the progress texts, level 2 the warnings and level 1 the errors, as the
    // other tests in this suite read them.
    EXPECT_TRUE(log.texts(3).isEmpty()); // no algorithm started
}

TEST(ReductionRun, TableWithoutRowsHasItsColumnsCheckedAndGetsTheHeader) {
    InputTable t = makeTable(0, 2);
    auto op = reducer(t, 0);
    TableRunBinding tables;
    tables.setInput(0, t.columns, t.rows);
    // runAsHost is used in place of run(), since the header and the column check for an input
    // without rows are expected when the run is made the way the host makes it.
    ASSERT_EQ(runAsHost(*op, tables), RunOutcome::Succeeded);
    EXPECT_EQ(tables.output().columns, QStringList({"id", "Segment"}));
    EXPECT_TRUE(tables.output().rows.isEmpty());

    // A column that does not exist must be reported even though there is no row in which it would
    // be read.
    op->parameters().variables.append("missing");
    RecordingLogSink log;
    TableRunBinding again;
    again.setInput(0, t.columns, t.rows);
    EXPECT_EQ(runAsHost(*op, again), RunOutcome::Failed);
    EXPECT_EQ(log.texts(1), QStringList{"\nERROR cannot find column 'missing' on pin 0"});
}

TEST(ReductionRun, WarnsOfWhatTheRunUsesInPlaceOfAValue) {
    const InputTable t = makeTable(6, 2);
    auto single = reducer(t, 0);
    // A segment may hold at most reductionFactor rows, so with 1 no join is possible. The run
    // still succeeds and only warns.
    single->parameters().reductionFactor = 1;
    RecordingLogSink log;
    ASSERT_EQ(run(*single, t).outcome, RunOutcome::Succeeded);
    EXPECT_EQ(log.texts(2), QStringList{"reductionFactor is 1: no two rows can be joined, so "
                                        "every row ends in one segment"});

    QString error;
    // The element is parsed because the parameter is an unsigned char: assigning 258 to it
    // directly would leave 2 and lose the number the warning has to name. The value -3 does fit
    // its signed char but is no known definition.
    const XMLNode element = XMLNode::parseString(
        QStringLiteral("<DatasetReduction algo='258' distanceDefinition='-3' newSize='6' "
                       "primaryKey='id'><StringList><s>v0</s><s>v1</s></StringList>"
                       "</DatasetReduction>"),
        &error);
    ASSERT_TRUE(error.isEmpty());
    DatasetReduction clustered(element, nullptr);
    RecordingLogSink warnings;
    ASSERT_EQ(run(clustered, t).outcome, RunOutcome::Succeeded);
    EXPECT_EQ(warnings.texts(2),
              QStringList({"algo is 258, which it cannot hold; the run uses 2",
                           "distanceDefinition is -3, not one of 0 to 4; the run uses 1 (L1)"}));
}

TEST(ReductionRun, StoresRowsInBlocksOfBlockSize) {
    const InputTable t = makeTable(5, 3);
    auto op = reducer(t, 1);
    // Five rows in blocks of two fill blocks of 2, 2 and 1, which gives the three allocations
    // expected below. The last block may be partly empty, and rowCount counts rows and not room.
    op->parameters().blockSize = 2;
    const Outcome result = run(*op, t);
    ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
    EXPECT_EQ(op->runState().blocksAllocated(), 3);
    EXPECT_EQ(op->runState().rowCount(), 5);
    EXPECT_EQ(result.table.rows.size(), 5);
}

TEST(ReductionRun, ReportsEveryMissingColumnBeforeReadingAnyRow) {
    const InputTable t = makeTable(4, 2);
    auto op = reducer(t, 1);
    // Valid and missing names alternate, so a check that stopped at the first missing column would
    // report too little. The messages follow the order of the variables, with the key last.
    op->parameters().variables = QStringList{"v0", "gone", "v1", "lost"};
    op->parameters().primaryKey = "nokey";
    RecordingLogSink log;
    const Outcome result = run(*op, t);
    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_EQ(log.texts(1), (QStringList{"\nERROR cannot find column 'gone' on pin 0",
                                         "\nERROR cannot find column 'lost' on pin 0",
                                         "\nERROR cannot find column 'nokey' on pin 0"}));
    EXPECT_TRUE(result.table.rows.isEmpty());
    // No row was stored, which shows that the columns are checked before the input is read.
    EXPECT_EQ(op->runState().rowCount(), 0);
}

TEST(ReductionRun, TextInAVariableEndsTheRun) {
    InputTable t = makeTable(3, 2);
    // Index 2 is column v1, after the key and v0. Row 0 is valid, so the run fails after it has
    // begun reading and must still write no output row.
    t.rows[1][2] = "x1";
    auto op = reducer(t, 3);
    RecordingLogSink log;
    const Outcome result = run(*op, t);
    EXPECT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_EQ(log.texts(1), QStringList{"\nERROR var v1 is not a number: 'x1'"});
    EXPECT_TRUE(result.table.rows.isEmpty());

    t.rows[1][2] = "1e20"; // a number, but its squared differences are no float
    RecordingLogSink tooLarge;
    // The operator that has just failed is run again, so the failed run must leave nothing behind
    // that changes the next one.
    EXPECT_EQ(run(*op, t).outcome, RunOutcome::Failed);
    // The limit depends on the number of variables. Two values at opposite ends differ by about
    // 1.303e19, whose square is about 1.698e38. Two variables add up to about 3.396e38, just below
    // the largest float, about 3.403e38.
    EXPECT_EQ(tooLarge.texts(1),
              QStringList{"\nERROR var v1 is out of range: '1e20'; with 2 variables, values must "
                          "lie between -6.51539e+18 and 6.51539e+18 for distances to stay finite"});
}

// Parameters that cannot be used give Refused, while a missing column or unreadable data gives
// Failed. Callers can tell the two apart.
TEST(ReductionRun, RefusesParametersItCannotRunWith) {
    struct Case {
        int algo;
        void (*edit)(ReductionParameters &);
        QString message;
    };
    const Case cases[] = {
        {0, [](ReductionParameters &p) { p.blockSize = 0; },
         "\nERROR blockSize must be at least 1, not 0"},
        {1, [](ReductionParameters &p) { p.newSize = 0; },
         "\nERROR newSize must be at least 1, not 0"},
        {3, [](ReductionParameters &p) { p.nRetry = -2; },
         "\nERROR nRetry must be at least 1, not -2"},
        {2, [](ReductionParameters &p) { p.nIter = 0; }, "\nERROR nIter must be at least 1, not 0"},
        {7, [](ReductionParameters &) {}, "\nERROR algo must be 0 to 3, not 7"},
        {2, [](ReductionParameters &p) { p.variables.clear(); },
         "\nERROR variables is empty: choose the columns the distances are measured in"},
    };
    const InputTable t = makeTable(6, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        auto op = reducer(t, c.algo);
        // The edit spoils one parameter of a valid set, so exactly one message is expected. A
        // second message would mean that one bad value is reported twice or trips another check.
        c.edit(op->parameters());
        RecordingLogSink log;
        const Outcome result = run(*op, t);
        EXPECT_EQ(result.outcome, RunOutcome::Refused);
        EXPECT_EQ(log.texts(1), QStringList{c.message});
        EXPECT_TRUE(result.table.rows.isEmpty());
    }
    // nIter does not matter to Smart Centers alone, nor the clustering parameters to N-by-N.
    auto smartOnly = reducer(t, 1);
    // The same value is refused for algorithm 2 in the cases above, so the check has to depend on
    // the algorithm.
    smartOnly->parameters().nIter = 0;
    EXPECT_EQ(run(*smartOnly, t).outcome, RunOutcome::Succeeded);
    auto regroup = reducer(t, 0);
    regroup->parameters().newSize = 0;
    regroup->parameters().nRetry = 0;
    EXPECT_EQ(run(*regroup, t).outcome, RunOutcome::Succeeded);
}

TEST(ReductionRun, ColumnsAndRowsOfEachAlgorithm) {
    const InputTable t = makeTable(40, 3);
    for (int algo = 0; algo <= 3; ++algo) {
        SCOPED_TRACE(algo);
        auto op = reducer(t, algo);
        const Outcome result = run(*op, t);
        ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
        // Algorithm 0 ends here with two columns. The others add weight, distance and one column
        // for each variable, seven in all for three variables.
        QStringList expected{"id", "Segment"};
        if (algo != 0)
            expected << "Segment_Weight"
                     << "DistanceToClosestCenter" << t.variables;
        EXPECT_EQ(result.table.columns, expected);
        ASSERT_EQ(result.metas.size(), expected.size());
        EXPECT_EQ(result.metas[1].type, kMetaKey);
        // The weight in column 2 carries the key type like the segment, and only the columns from
        // the distance on are doubles.
        for (int c = 2; c < expected.size(); ++c)
            EXPECT_EQ(result.metas[c].type, c == 2 ? kMetaKey : kMetaDouble) << c;
        ASSERT_EQ(result.table.rows.size(), 40);
        for (int r = 0; r < 40; ++r) {
            ASSERT_EQ(result.table.rows[r].size(), expected.size());
            // Output rows keep the order of the input, which is what lets the tests below pair row
            // r of one with row r of the other.
            EXPECT_EQ(result.table.rows[r][0], t.rows[r][0]);
        }
    }
}

TEST(ReductionRun, HeadlineGivesThePotentialAndTheSegments) {
    const InputTable t = makeTable(40, 3);
    for (int algo = 0; algo <= 3; ++algo) {
        SCOPED_TRACE(algo);
        RecordingHeadline headline;
        auto op = reducer(t, algo);
        const Outcome result = run(*op, t);
        ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
        // The segments are counted from the rows written, as a run may end with fewer than
        // newSize.
        QSet<QString> segments;
        double squares = 0; // L2: the potential sums the squares of the distances written
        for (const QStringList &row : result.table.rows) {
            segments.insert(row[1]);
            // Rows of algorithm 0 stop after the segment and have no distance at index 3 to read.
            if (algo != 0)
                squares += row[3].toDouble() * row[3].toDouble();
        }
        const RunHeadline last = headline.last();
        ASSERT_EQ(last.size(), 2);
        EXPECT_EQ(last[0].first, "potential");
        EXPECT_EQ(last[1], qMakePair(QString("segments"), QString::number(segments.size())));
        if (algo != 0) {
            // The tolerance is relative because both sides have passed through text and the
            // potential may have been rounded for display.
            EXPECT_NEAR(last[0].second.toDouble(), squares, 1e-5 * squares);
        }
    }
}

// For every output row, the distance column is the distance from the row to the centre written
// beside it, and the weight the number of rows in its segment.
TEST(ReductionRun, DistanceIsMeasuredToThePublishedCentre) {
    const InputTable t = makeTable(120, 3, 9);
    for (int algo = 1; algo <= 3; ++algo) {
        for (int definition = 0; definition <= 3; ++definition) {
            // With several retries the centres, weights and distances written must still belong to
            // one another. Mixing the centres of one attempt with the segments of another would
            // fail here.
            for (int nRetry : {1, 3}) {
                SCOPED_TRACE(QStringLiteral("algo %1 distance %2 nRetry %3")
                                 .arg(algo)
                                 .arg(definition)
                                 .arg(nRetry)
                                 .toStdString());
                auto op = reducer(t, algo);
                op->parameters().distanceDefinition = static_cast<signed char>(definition);
                op->parameters().nRetry = nRetry;
                op->parameters().maxDistance = 0;
                const Outcome result = run(*op, t);
                ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
                const auto distance = neighbours::Distance::ofDefinition(definition);
                // The rows are counted before any is checked, since each row carries the total
                // weight of its segment.
                QMap<QString, int> rowsPerSegment;
                for (const QStringList &row : result.table.rows)
                    ++rowsPerSegment[row[1]];
                for (int r = 0; r < 120; ++r) {
                    const QStringList &row = result.table.rows[r];
                    // Three variables are padded to four aligned floats. The fourth is 0 on both
                    // sides, so it adds nothing even where the distance works on four at a time.
                    alignas(16) float input[4] = {0, 0, 0, 0};
                    alignas(16) float centre[4] = {0, 0, 0, 0};
                    for (int j = 0; j < 3; ++j) {
                        input[j] = t.rows[r][1 + j].toFloat();
                        // The centre follows id, segment, weight and distance, so its variable j
                        // is at 4 + j, while in the input it is at 1 + j.
                        centre[j] = row[4 + j].toFloat();
                        // A centre holds floats: written in the float's shortest text.
                        char text[32];
                        // Without a precision, to_chars writes the shortest text that reads back
                        // as the same float. It adds no terminating zero, so the length has to
                        // come from the returned end.
                        const char *end = std::to_chars(text, text + sizeof text, centre[j]).ptr;
                        ASSERT_EQ(row[4 + j], QLatin1String(text, end - text));
                    }
                    double expected = distance(3, input, centre);
                    // Definition 0 computes the squared distance, but the output column holds its
                    // root.
                    if (definition == 0)
                        expected = std::sqrt(expected);
                    // An exact float is written as the float's text, other values exactly.
                    const double written = row[3].toDouble();
                    // The float nearest 0.1 is written as 0.1, and that text read as a double is
                    // not the float's own value. Exact floats are therefore compared as floats,
                    // and other values must match to the last bit of the double.
                    const bool isFloat = double(float(expected)) == expected;
                    ASSERT_TRUE(isFloat ? float(written) == float(expected) : written == expected)
                        << "row " << r << ": " << row[3].toStdString() << " for " << expected;
                    EXPECT_EQ(row[2].toInt(), rowsPerSegment[row[1]]);
                }
            }
        }
    }
}

TEST(ReductionRun, RegroupsMutuallyNearestPairs) {
    InputTable t;
    t.columns = QStringList{"id", "x"};
    t.variables = QStringList{"x"};
    // Rows 0 and 5, 1 and 3, 2 and 4, 6 and 7 are each about 0.1 apart, while the nearest row
    // outside a pair is at least 9.8 away. No other pairing can come first.
    const char *positions[] = {"0", "10", "20", "10.1", "20.1", "0.1", "30", "30.1"};
    for (int i = 0; i < 8; ++i)
        t.rows.append(QStringList{QStringLiteral("k%1").arg(i), positions[i]});
    auto op = reducer(t, 0);
    op->parameters().reductionFactor = 2;
    op->parameters().m = 1;
    const Outcome result = run(*op, t);
    ASSERT_EQ(result.outcome, RunOutcome::Succeeded);
    QStringList segments;
    for (const QStringList &row : result.table.rows)
        segments << row[1];
    // A segment number appears in the order of its pair's first row: row 3 joins row 1 in segment
    // 1, and row 5 goes back to segment 0.
    EXPECT_EQ(segments, (QStringList{"0", "1", "2", "1", "2", "0", "3", "3"}));
}

TEST(ReductionRun, SameSeedGivesTheSameOutput) {
    const InputTable t = makeTable(300, 4, 5);
    for (int algo : {0, 2, 3}) {
        SCOPED_TRACE(algo);
        auto op = reducer(t, algo);
        op->parameters().seed = 11;
        op->parameters().nRetry = 2;
        const Outcome first = run(*op, t);
        // The second run uses the same operator, so random state or results left by the first
        // would show as different rows.
        const Outcome second = run(*op, t);
        ASSERT_EQ(first.outcome, RunOutcome::Succeeded);
        EXPECT_EQ(first.table.rows, second.table.rows);
    }
}

TEST(ReductionRun, LayoutOnlyWritesTheColumnsAndOnePlaceholderRow) {
    const InputTable t = makeTable(10, 2);
    for (int algo : {0, 3}) {
        SCOPED_TRACE(algo);
        auto op = reducer(t, algo);
        TableRunBinding tables;
        tables.setInput(0, t.columns, t.rows);
        tables.setLayoutOnly(true);
        RecordingLogSink log;
        EXPECT_EQ(runOperator(*op, tables), RunOutcome::Succeeded);
        // Four fixed columns and two variables make six for algorithm 3. Algorithm 0 has only the
        // key and the segment.
        EXPECT_EQ(tables.output().columns.size(), algo == 0 ? 2 : 6);
        // A single row stands in for the ten of the input, so the layout can be had without
        // running an algorithm.
        EXPECT_EQ(tables.output().rows.size(), 1);
        EXPECT_TRUE(log.texts(3).isEmpty());
    }
}
