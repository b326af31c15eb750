// SPDX-License-Identifier: LicenseRef-Koralith
// What the hosts add to an operator's errors during a run: the row an error is about, the columns
// a missing column could have been.
#include "host/services/run_log_context.h"
#include "tests/host/test_plugin/test_operators.h"
#include "tests/support/recording_log_sink.h"
#include "tests/support/table_run.h"

#include "plugin/contract/main_ui.h"

#include <gtest/gtest.h>

namespace {

// Each key column gives a different text for the same row, so a message shows which one was used:
// row 2 is '2' by id and 'bob' by name. Its x is no number, which makes a numeric Echo fail there.
const QStringList kColumns = {"id", "name", "x"};
const QVector<QStringList> kRows = {{"1", "ann", "0.5"}, {"2", "bob", "oops"}, {"3", "cy", "2"}};

} // namespace

TEST(RunLogContext, ErrorsSayWhereInTheInputTheyComeFrom) {
    const struct {
        const char *name;
        const char *xml;
        const char *keyColumn;
        const char *error;
    } cases[] = {
        {"a bad cell names its row and the key column's text", "<Echo numberColumn='x'/>", "name",
         "\nERROR not a number: 'oops' (input pin 0, data row 2, key 'bob')"},
        {"without a key column of that name the first column names the row", "<Echo failOn='cy'/>",
         "customer", "\nERROR found 'cy' (input pin 0, data row 3, key '3')"},
        {"an error after the input ended is about no row", "<Echo failOn='bob' holdRows='1'/>",
         "name", "\nERROR found 'bob'"},
        {"a missing column lists the pin's columns and the near name",
         "<Echo><StringList><s>id</s><s>nmae</s></StringList></Echo>", "name",
         "\nERROR cannot find column 'nmae' on pin 0 (pin 0 has the columns id, name, x; the "
         "closest is 'name')"},
        {"no near name, none is offered", "<Echo><StringList><s>price</s></StringList></Echo>",
         "name", "\nERROR cannot find column 'price' on pin 0 (pin 0 has the columns id, name, x)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        Echo echo(XMLNode::parseString(QString::fromUtf8(c.xml), &error), nullptr);
        // A slip in the test's own XML should end the test here, not show up as a puzzling message
        // from the operator.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        TableRunBinding tables;
        tables.setInput(0, kColumns, kRows);
        tables.setKeyColumn(QLatin1String(c.keyColumn));
        RecordingLogSink log;
        {
            // The context adds to messages while it exists, so the block limits it to the run. The
            // sink is declared outside and can still be read afterwards.
            const RunLogContext context(tables);
            EXPECT_EQ(runAsHost(echo, tables), RunOutcome::Failed);
        }
        // The whole list is compared, so a second error, or the same one logged twice, fails the
        // case as well.
        EXPECT_EQ(log.texts(1), QStringList{QString::fromUtf8(c.error)});
    }
}

TEST(RunLogContext, OnlyErrorsOfARunGetContext) {
    TableRunBinding tables;
    tables.setInput(0, kColumns, kRows);
    RecordingLogSink log;
    {
        const RunLogContext context(tables);
        // The same words are logged as a warning, as an error and, after the block, as an error
        // again. Only the middle one gains the columns of pin 0, which shows that both the level
        // and a living context are needed.
        MainUI::addMissingColumnLog(MainUI::Warning, QStringLiteral("no 'nam'"), 0, "nam");
        MainUI::addMissingColumnLog(MainUI::Error, QStringLiteral("no 'nam'"), 0, "nam");
        // Only the operator's call says a line is about a column; its words do not.
        MainUI::addLog(MainUI::Error, QStringLiteral("cannot find column 'nam' on pin 0"));
    }
    MainUI::addMissingColumnLog(MainUI::Error, QStringLiteral("no 'nam'"), 0, "nam");
    // Read without a level, the sink returns the warning among the errors, in the order they were
    // logged.
    EXPECT_EQ(log.texts(),
              (QStringList{"no 'nam'",
                           "no 'nam' (pin 0 has the columns id, name, x; the closest is 'name')",
                           "cannot find column 'nam' on pin 0", "no 'nam'"}));
}

// Distance is counted in edits, with a change of case costing less than a changed letter.
// "lattitude" needs one letter removed to become "latitude", while "Margin" differs from "margin"
// by case alone and so beats "Max". A name of one letter may still match another by one edit, as
// "z" does "x".
TEST(RunLogContext, ClosestNameIsALikelySlip) {
    const struct {
        const char *name;
        QStringList candidates;
        const char *closest;
    } cases[] = {
        {"lattitude", {"longitude", "latitude"}, "latitude"},
        {"Margin", {"Max", "margin"}, "margin"},      // case alone is half a slip
        {"z", {"id", "x", "y"}, "x"},                 // ties: the first column
        {"prdouct", {"product", "price"}, "product"}, // two letters swapped: one edit
        {"Lattitude", {"latitude"}, "latitude"},      // one edit and a case
        {"cost", {"id", "margin"}, ""},
        {"nope", {"id", "x"}, ""},
        {"", {"x"}, ""},
        {"x", {}, ""},
    };
    // Candidates are passed in table order, which is what decides between equally close names.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(closestName(QString::fromUtf8(c.name), c.candidates),
                  QString::fromUtf8(c.closest));
    }
}
