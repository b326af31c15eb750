// SPDX-License-Identifier: LicenseRef-Koralith
// The AssignmentSolver action: its XML element byte for byte, reloading, and the run-start checks.
#include "assignment/assignment_solver.h"
#include "tests/support/comma_decimal_locale.h"
#include "tests/support/element_round_trip.h"
#include "tests/support/recording_log_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

// Takes hand-written XML, so that a test can leave attributes out, as an element saved by the
// solver itself would not.
std::unique_ptr<AssignmentSolver> fromElement(const QString &xml) {
    return loaded<AssignmentSolver>(xml);
}

// Cuts off the tag name and version, so that tests compare only what varies. What is left starts
// with the blank before nAds, which is why kDefaultAttributes starts with one too.
std::wstring attributesOf(const std::wstring &element) {
    return attributesAfter(element, L"<AssignmentSolver version='2.08'");
}

// The attributes of an untouched solver, in the order they are written. Category names,
// intensification, useNameFromList and lagrangianStart are absent because they are written only
// when they differ from their defaults. A new attribute that is written even at its default has to
// be added here, at its place in the order.
const std::wstring kDefaultAttributes
    = L" nAds='3' primaryKey='' productName='ProductName' productMargin='Margin'"
      L" productMinQuantity='MinQuantity' productMaxQuantity='MaxQuantity' nIter='3'"
      L" nIterDiversification='1' stoppinCriteriaNIterWithoutImprovements='30'"
      L" highLevelIteration='0' tabuListSize='80' rhoStartPercentile='0.5' seed='5'"
      L" stopInnerLoop='1000'";

} // namespace

// The whole text is compared, so a changed attribute order, an extra blank or a different line end
// fails as well as a wrong value.
TEST(AssignmentAction, DefaultElementIsExact) {
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    EXPECT_EQ(saved(op), L"<AssignmentSolver version='2.08'" + kDefaultAttributes
                             + L">\n\n</AssignmentSolver>\n");
}

TEST(AssignmentAction, NumbersIgnoreTheStreamLocaleAndFormat) {
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    op.parameters.rhoStartPercentile = 0.125;
    // The stream is set up to spoil numbers: left to these settings, 1000 would come out as +1000,
    // and 0.125 with a sign, a comma and two decimals. saveXML has to format numbers on its own
    // terms and then put the caller's flags and precision back.
    std::wostringstream out;
    out.imbue(commaDecimalLocale());
    out.setf(std::ios_base::fixed | std::ios_base::showpos);
    out.precision(2);
    op.saveXML(out, QString());
    const std::wstring text = out.str();
    EXPECT_NE(text.find(L" stopInnerLoop='1000'"), std::wstring::npos);
    EXPECT_NE(text.find(L" rhoStartPercentile='0.125'"), std::wstring::npos);
    // The caller's settings are given back.
    EXPECT_EQ(out.precision(), 2);
    EXPECT_TRUE(out.flags() & std::ios_base::showpos);
}

TEST(AssignmentAction, RhoStartPercentileIsWrittenWithSixDigits) {
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    // Six significant digits, without trailing zeros: 1/3 is cut to 0.333333, while 1.0 is written
    // as 1. Searching up to seed= also pins the end of the value and the attribute that follows
    // it.
    for (const auto &[value, text] : std::vector<std::pair<double, std::wstring>>{
             {0.125, L"0.125"}, {1.0 / 3.0, L"0.333333"}, {0.5, L"0.5"}, {1.0, L"1"}}) {
        op.parameters.rhoStartPercentile = value;
        EXPECT_NE(saved(op).find(L" rhoStartPercentile='" + text + L"' seed="), std::wstring::npos)
            << value;
    }
}

TEST(AssignmentAction, OptionalAttributesFollowStopInnerLoopAndReload) {
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    // lagrangianStart is set first but still has to come last once the other two join it below:
    // the order is the writer's, not that of the changes.
    op.parameters.lagrangianStart = true;
    EXPECT_EQ(attributesOf(saved(op)), kDefaultAttributes + L" lagrangianStart='1'");
    op.parameters.intensification = true;
    // This flag is on by default, so it is the value 0 that gets written, the reverse of the other
    // two flags.
    op.parameters.useNameFromList = false;
    EXPECT_EQ(attributesOf(saved(op)),
              kDefaultAttributes + L" intensification='1' useNameFromList='0' lagrangianStart='1'");
    const auto copy = reloaded(op);
    EXPECT_TRUE(copy->parameters.intensification);
    EXPECT_FALSE(copy->parameters.useNameFromList);
    EXPECT_TRUE(copy->parameters.lagrangianStart);

    // Missing attributes take their defaults.
    const auto bare = fromElement(QStringLiteral("<AssignmentSolver version='2.08'/>"));
    EXPECT_TRUE(bare->parameters.useNameFromList);
    EXPECT_FALSE(bare->parameters.intensification);
    EXPECT_FALSE(bare->parameters.lagrangianStart);
    EXPECT_EQ(bare->parameters.nAds, QStringLiteral("3"));
    EXPECT_EQ(bare->parameters.tabuListSize, 80);
    EXPECT_EQ(bare->parameters.rhoStartPercentile, 0.5);
}

TEST(AssignmentAction, CategoryAttributesAreWrittenOnlyWhenNotDefault) {
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    op.parameters.productCategory = QStringLiteral("Family");
    op.parameters.categoryName = QStringLiteral("Group");
    op.parameters.categoryMaxQuantity = QStringLiteral("Cap");
    const std::wstring attributes = attributesOf(saved(op));
    // The text searched for runs from productMaxQuantity to nIter, so it also fixes where the
    // category attributes stand, with nothing in between.
    EXPECT_NE(attributes.find(L" productMaxQuantity='MaxQuantity' productCategory='Family'"
                              L" categoryName='Group' categoryMaxQuantity='Cap' nIter='3'"),
              std::wstring::npos)
        << attributes;
    const auto copy = reloaded(op);
    EXPECT_EQ(copy->parameters.productCategory, QStringLiteral("Family"));
    EXPECT_EQ(copy->parameters.categoryName, QStringLiteral("Group"));
    EXPECT_EQ(copy->parameters.categoryMaxQuantity, QStringLiteral("Cap"));

    // With no category set the attribute is left out altogether, not written as an empty one, and
    // reading the element back gives an empty name again.
    AssignmentSolver plain(XMLNode::emptyNode(), nullptr);
    EXPECT_EQ(saved(plain).find(L"productCategory"), std::wstring::npos);
    EXPECT_TRUE(reloaded(plain)->parameters.productCategory.isEmpty());
}

TEST(AssignmentAction, EveryParameterRoundTrips) {
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    AssignmentParameters &p = op.parameters;
    // nAds is kept as text, so something that is not a number has to survive saving and loading
    // unchanged. Whether it is a usable number is judged only when a run starts.
    p.nAds = QStringLiteral("${ADS}");
    // Holds the characters that XML cannot carry as they are in a value quoted with apostrophes.
    // The apostrophe itself must be escaped, or it would end the attribute early.
    p.primaryKey = QStringLiteral("it's <A&B>");
    p.productName = QStringLiteral("Name");
    p.productMargin = QStringLiteral("Gain");
    p.productMinQuantity = QStringLiteral("Low");
    p.productMaxQuantity = QStringLiteral("High");
    p.productList
        = QStringList{QStringLiteral("p&1"), QStringLiteral("p<2>"), QStringLiteral("p'3")};
    p.nIter = 7;
    p.nIterDiversification = 2;
    p.stoppinCriteriaNIterWithoutImprovements = 44;
    p.highLevelIteration = 5;
    p.tabuListSize = 12;
    // A negative seed is kept as it is, without being clamped on the way through the XML.
    p.seed = -1;
    p.stopInnerLoop = 123456;
    p.rhoStartPercentile = 0.75;
    const std::wstring element = saved(op);
    EXPECT_NE(element.find(L" primaryKey='it&apos;s &lt;A&amp;B&gt;'"), std::wstring::npos);

    const auto copy = reloaded(op);
    const AssignmentParameters &q = copy->parameters;
    EXPECT_EQ(q.nAds, p.nAds);
    EXPECT_EQ(q.primaryKey, p.primaryKey);
    EXPECT_EQ(q.productName, p.productName);
    EXPECT_EQ(q.productMargin, p.productMargin);
    EXPECT_EQ(q.productMinQuantity, p.productMinQuantity);
    EXPECT_EQ(q.productMaxQuantity, p.productMaxQuantity);
    EXPECT_EQ(q.productList, p.productList);
    EXPECT_EQ(q.nIter, 7);
    EXPECT_EQ(q.nIterDiversification, 2);
    EXPECT_EQ(q.stoppinCriteriaNIterWithoutImprovements, 44);
    EXPECT_EQ(q.highLevelIteration, 5);
    EXPECT_EQ(q.tabuListSize, 12);
    EXPECT_EQ(q.seed, -1);
    EXPECT_EQ(q.stopInnerLoop, 123456);
    EXPECT_EQ(q.rhoStartPercentile, 0.75);
    // Saving the copy must give the first element again, which also covers what is written but not
    // compared field by field above.
    EXPECT_EQ(saved(*copy), element);
}

TEST(AssignmentAction, RunStartRefusesBadNumbersOfAds) {
    struct Case {
        const char *nAds;
        bool useNameFromList;
        int listed;
        const char *error;         // null: the run starts
        const char *fix = nullptr; // the line after it that says what to change
    };
    // The number is judged before the list: 0, -2 and abc fail although three products are listed.
    // The list then limits it: 2 ads from 1 product is refused, 2 from 2 is accepted. With
    // useNameFromList off the list is not counted, so 2 with 1 listed starts. The 1 and 8 product
    // cases cover the singular and plural wording.
    const Case cases[] = {
        {"0", true, 3, "\nERROR invalid number of ads to show to customer."},
        {"-2", true, 3, "\nERROR invalid number of ads to show to customer."},
        {"abc", true, 3, "\nERROR invalid number of ads to show to customer."},
        {"", false, 0, "\nERROR invalid number of ads to show to customer."},
        {"2", true, 1, "\nERROR Too many ads to show to customer.",
         "nAds is 2 but productList names 1 product"},
        {"9", true, 8, "\nERROR Too many ads to show to customer.",
         "nAds is 9 but productList names 8 products"},
        {"2", false, 1, nullptr},
        {"2", true, 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "'" << c.nAds << "' " << c.useNameFromList << " " << c.listed);
        RecordingLogSink log;
        AssignmentSolver op(XMLNode::emptyNode(), nullptr);
        op.parameters.nAds = QString::fromUtf8(c.nAds);
        op.parameters.useNameFromList = c.useNameFromList;
        for (int i = 0; i < c.listed; ++i)
            op.parameters.productList.append(QStringLiteral("p%1").arg(i));
        // Both fields start at values that an accepted run start must treat differently: runStatus
        // has to stay running, while continueAll has to go from 0 to 1. A refusal must turn
        // runStatus to failed.
        op.runStatus = kRunRunning;
        op.continueAll = 0;
        // startRun returns true when it refuses the run, not when it succeeds.
        const bool refused = op.startRun();
        if (c.error) {
            EXPECT_TRUE(refused);
            QStringList lines{QString::fromUtf8(c.error)};
            if (c.fix)
                lines << QString::fromUtf8(c.fix);
            EXPECT_EQ(log.texts(), lines);
            // Level 1 holds errors; equality with the unfiltered list means that the line with the
            // advice was logged as an error too.
            EXPECT_EQ(log.texts(1), log.texts()) << "an error line";
            EXPECT_EQ(op.runStatus.load(), kRunFailed);
            EXPECT_EQ(op.errorFlag, 1);
        } else {
            EXPECT_FALSE(refused);
            EXPECT_TRUE(log.texts().isEmpty());
            EXPECT_EQ(op.runStatus.load(), kRunRunning);
            EXPECT_EQ(op.continueAll.load(), 1) << "every run start re-arms the stop flag";
        }
    }
}

TEST(AssignmentAction, OnlyTheProductPinIsNeededWholeForTheLayout) {
    AssignmentSolver op(XMLNode::emptyNode(), nullptr);
    // Each call has to write its answer: full is true before pin 0 is asked about and must become
    // false, then false before pin 1 and must become true. The return value is 0 both times, so it
    // does not carry the answer.
    bool full = true;
    EXPECT_EQ(op.fullTableRequiredToComputeMetas(0, full), 0);
    EXPECT_FALSE(full);
    EXPECT_EQ(op.fullTableRequiredToComputeMetas(1, full), 0);
    EXPECT_TRUE(full);
    EXPECT_EQ(op.inputPinCount, 2);
}
