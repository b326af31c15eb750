// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN action: identity, its XML element exactly, reloading, and the run-start checks.
#include "neighbours/knn_operator.h"
#include "tests/support/comma_decimal_locale.h"
#include "tests/support/element_round_trip.h"
#include "tests/support/recording_log_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

// Checks the KNN action without sending a table through it. Most tests build an action from an
// empty node, set parameters and compare the saved text, or load that text into a second action
// and compare the parameters. fromElement takes the other way in, from hand-written XML to
// parameters. The last test calls startRun directly and reads its result, the run status, the
// error flag and the log.
std::unique_ptr<KNN> fromElement(const QString &xml) { return loaded<KNN>(xml); }

std::wstring attributesOf(const std::wstring &element, const std::wstring &version = L"2.08") {
    return attributesAfter(element, L"<KNN version='" + version + L"'");
}

} // namespace

TEST(KnnAction, Identity) {
    KNN op(XMLNode::emptyNode(), nullptr);
    EXPECT_STREQ(op.getName(), "KNN");
    EXPECT_EQ(op.getDescription(), "Solve the K-Nearest-Neighbor problem (KNN)");
    EXPECT_EQ(op.getCategories(), QStringList({"400_Operational Research", "360_GIS"}));
    EXPECT_EQ(op.getKeywords(), QStringList({"solve", "knn", "nearest", "operation", "or",
                                             "distance", "km", "gis", "coordinates"}));
    // createFromXML returns a raw pointer that the caller owns; the unique_ptr takes it over, and
    // the new action is seen only through its ActionItem base.
    std::unique_ptr<ActionItem> made(op.createFromXML(XMLNode::emptyNode(), nullptr));
    EXPECT_STREQ(made->getName(), "KNN");
}

TEST(KnnAction, DefaultElementHasNoAttributes) {
    KNN op(XMLNode::emptyNode(), nullptr);
    const KnnParameters &p = op.parameters();
    EXPECT_EQ(p.k, 10);
    EXPECT_EQ(p.blockSize, 125000);
    EXPECT_EQ(p.ncpu, -1);
    EXPECT_EQ(p.m, 1);
    EXPECT_EQ(p.maxNeighbour, 30000);
    EXPECT_EQ(p.seed, 0);
    EXPECT_EQ(p.distanceDefinition, 0);
    EXPECT_EQ(p.optimisticStop, 0.9);
    EXPECT_EQ(p.minDist, "-1");
    EXPECT_EQ(p.searchMethod, 0);
    const std::wstring element = saved(op);
    EXPECT_EQ(attributesOf(element), L"");
    // Eight characters: a line break, the six of the closing tag and another line break, so
    // nothing may follow the element's end.
    EXPECT_EQ(element.substr(element.size() - 8), L"\n</KNN>\n");
}

TEST(KnnAction, EveryParameterIsWrittenInOrderAndReadBack) {
    KNN op(XMLNode::emptyNode(), nullptr);
    KnnParameters &p = op.parameters();
    p.distanceDefinition = 4;
    p.primaryKey = "id";
    // An apostrophe would end an attribute quoted with apostrophes, and a bare < or & is not
    // allowed in XML, so from and to only come back unchanged if saving escapes them and loading
    // undoes it.
    p.from = "it's <from>";
    p.to = "to & \"to\"";
    p.m = 3;
    p.ncpu = 4;
    p.algo = 2;
    p.seed = 7;
    p.minDist = "${MIN}";
    p.blockSize = 200000;
    p.k = 5;
    p.maxNeighbour = 500;
    p.optimisticStop = 0.75;
    p.searchMethod = 2;
    p.variables = QStringList({"lat", "lon, \"quoted\""});
    const std::wstring element = saved(op);
    // minDist is not the text -1 here, so the element is expected under version 2.43;
    // VersionFollowsMinDistText checks that rule by itself.
    const std::wstring attributes = attributesOf(element, L"2.43");
    // from, to and minDist are listed by name alone, and their values are compared after the
    // reload. variables is not among these pieces and is checked there too.
    const wchar_t *order[] = {L"distanceDefinition='4'",
                              L"primaryKey='id'",
                              L" from='",
                              L" to='",
                              L"m='3'",
                              L"ncpu='4'",
                              L"algo='2'",
                              L"seed='7'",
                              L"minDist='",
                              L"blockSize='200000'",
                              L"k='5'",
                              L"maxNeighbour='500'",
                              L"optimisticStop='0.75'",
                              L"searchMethod='2'"};
    // Each search starts where the last piece was found, so a piece written too early is not found
    // and the order is checked along with the text.
    std::size_t at = 0;
    for (const wchar_t *piece : order) {
        const std::size_t found = attributes.find(piece, at);
        // An assertion that ends the test is needed here: going on with npos as the start would
        // make the later pieces fail as well and hide which one was missing.
        ASSERT_NE(found, std::wstring::npos) << QString::fromWCharArray(piece).toStdString();
        at = found;
    }
    EXPECT_EQ(attributes.find(L"<from>"), std::wstring::npos); // escaped
    // The newest attribute goes after all the older ones.
    const std::wstring last = L" searchMethod='2'";
    EXPECT_EQ(attributes.rfind(last), attributes.size() - last.size());

    const std::unique_ptr<KNN> back = reloaded(op);
    const KnnParameters &q = back->parameters();
    EXPECT_EQ(q.distanceDefinition, 4);
    EXPECT_EQ(q.primaryKey, p.primaryKey);
    EXPECT_EQ(q.from, p.from);
    EXPECT_EQ(q.to, p.to);
    EXPECT_EQ(q.m, 3); // the axis count survives a reload
    EXPECT_EQ(q.ncpu, 4);
    EXPECT_EQ(q.algo, 2);
    EXPECT_EQ(q.seed, 7);
    EXPECT_EQ(q.minDist, "${MIN}");
    EXPECT_EQ(q.blockSize, 200000);
    EXPECT_EQ(q.k, 5);
    EXPECT_EQ(q.maxNeighbour, 500);
    EXPECT_EQ(q.optimisticStop, 0.75);
    EXPECT_EQ(q.searchMethod, 2);
    EXPECT_EQ(q.variables, p.variables);
}

// A searchMethod of 0 is left out on saving and a missing one loads as 0, so the two rules must
// agree for the text to survive a round trip. k, minDist and variables are set so that the
// comparison covers more than an empty element.
TEST(KnnAction, ElementWithoutSearchMethodLoadsAsTheProjectionIndexAndSavesTheSameBytes) {
    KNN op(XMLNode::emptyNode(), nullptr);
    op.parameters().k = 5;
    op.parameters().minDist = "0";
    op.parameters().variables = QStringList({"x", "y"});
    const std::wstring element = saved(op);
    EXPECT_EQ(element.find(L"searchMethod"), std::wstring::npos);
    const std::unique_ptr<KNN> back = reloaded(op);
    EXPECT_EQ(back->parameters().searchMethod, 0);
    EXPECT_EQ(saved(*back), element);
}

// One action is saved three times, so version and attribute must follow the current text at each
// save and not stick from the one before.
TEST(KnnAction, VersionFollowsMinDistText) {
    KNN op(XMLNode::emptyNode(), nullptr);
    op.parameters().minDist = "0";
    EXPECT_EQ(attributesOf(saved(op), L"2.43"), L" minDist='0'");
    op.parameters().minDist = "-1";
    EXPECT_EQ(attributesOf(saved(op)), L"");
    op.parameters().minDist = "-1.0"; // the text decides, not its value
    EXPECT_EQ(attributesOf(saved(op), L"2.43"), L" minDist='-1.0'");
}

TEST(KnnAction, NumbersIgnoreTheStreamLocale) {
    KNN op(XMLNode::emptyNode(), nullptr);
    op.parameters().blockSize = 200000;
    op.parameters().optimisticStop = 0.75;
    std::wostringstream out;
    // The locale has to be set before saveXML writes. With a comma as decimal mark, a number
    // streamed directly would read 0,75.
    out.imbue(commaDecimalLocale(out.getloc()));
    op.saveXML(out, QString());
    // Cuts the text at the end of the start tag, leaving only the element's name and attributes.
    const std::wstring attributes = out.str().substr(0, out.str().find(L">\n"));
    // The two attributes stand side by side because k and maxNeighbour, which come between them in
    // the full order, are at their defaults and are not written.
    EXPECT_NE(attributes.find(L" blockSize='200000' optimisticStop='0.75'"), std::wstring::npos)
        << QString::fromStdWString(attributes).toStdString();
}

TEST(KnnAction, LoaderReadsAxisCountAsMOrUpperM) {
    EXPECT_EQ(fromElement("<KNN m='4'></KNN>")->parameters().m, 4);
    EXPECT_EQ(fromElement("<KNN M='6'></KNN>")->parameters().m, 6);
    EXPECT_EQ(fromElement("<KNN></KNN>")->parameters().m, 1);
    // With both, m wins, and both count as read: a loader that reports unread attributes must
    // not call M unknown.
    QString error;
    // Parsed here and not through fromElement, because the test needs the node afterwards to ask
    // which names the loader read.
    const XMLNode both = XMLNode::parseString("<KNN m='4' M='6'></KNN>", &error);
    EXPECT_EQ(KNN(both, nullptr).parameters().m, 4);
    EXPECT_TRUE(both.askedNames().contains("M"));
    // 8-bit parameters keep the low eight bits of what the element holds.
    EXPECT_EQ(fromElement("<KNN distanceDefinition='260'></KNN>")->parameters().distanceDefinition,
              4);
    // 200 is above 127, the greatest signed 8-bit value, and reads as 200 - 256 = -56; 260 above
    // is 256 + 4 and leaves 4.
    EXPECT_EQ(fromElement("<KNN distanceDefinition='200'></KNN>")->parameters().distanceDefinition,
              -56);
}

TEST(KnnAction, RunStartRefusesParametersTheRunCannotUse) {
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*edit)(KnnParameters &);
        QStringList errors;
    };
    const Case cases[] = {
        {"earth with three variables",
         [](KnnParameters &p) {
             p.distanceDefinition = 4;
             p.variables = QStringList({"a", "b", "c"});
         },
         {"\nERROR: Earth distance is not defined using 2 variables (latitude&longitude)"}},
        {"k 0", [](KnnParameters &p) { p.k = 0; }, {"\nERROR k must be between 1 and 255"}},
        {"k 256", [](KnnParameters &p) { p.k = 256; }, {"\nERROR k must be between 1 and 255"}},
        {"m 0", [](KnnParameters &p) { p.m = 0; }, {"\nERROR m must be at least 1"}},
        {"blockSize 0",
         [](KnnParameters &p) { p.blockSize = 0; },
         {"\nERROR blockSize must be at least 1"}},
        {"maxNeighbour 0",
         [](KnnParameters &p) { p.maxNeighbour = 0; },
         {"\nERROR maxNeighbour must be at least 1"}},
        {"searchMethod 3",
         [](KnnParameters &p) { p.searchMethod = 3; },
         {"\nERROR searchMethod must be between 0 and 2"}},
        {"searchMethod -1",
         [](KnnParameters &p) { p.searchMethod = -1; },
         {"\nERROR searchMethod must be between 0 and 2"}},
        {"all at once",
         [](KnnParameters &p) {
             // Two bad values must give two lines, k before m: the checks go on after the first
             // refusal.
             p.k = -1;
             p.m = -2;
         },
         {"\nERROR k must be between 1 and 255", "\nERROR m must be at least 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KNN op(XMLNode::emptyNode(), nullptr);
        // Valid variables come first, so that the case's own edit is the only thing wrong.
        op.parameters().variables = QStringList({"x", "y"});
        c.edit(op.parameters());
        // Set to running so that the change to failed can be seen.
        op.runStatus = kRunRunning;
        RecordingLogSink log;
        // True means the start was refused; the accepted action below returns false.
        EXPECT_TRUE(op.startRun());
        EXPECT_EQ(op.runStatus.load(), kRunFailed);
        EXPECT_EQ(op.errorFlag, 1);
        EXPECT_EQ(log.texts(), c.errors);
        EXPECT_EQ(log.texts(1), c.errors) << "every line is an error";
    }
    // The accepted side of the limits: 255 is the greatest k allowed, and the Earth distance gets
    // exactly two variables.
    KNN fine(XMLNode::emptyNode(), nullptr);
    fine.parameters().distanceDefinition = 4;
    fine.parameters().variables = QStringList({"lat", "lon"});
    fine.parameters().k = 255;
    EXPECT_FALSE(fine.startRun());
}
