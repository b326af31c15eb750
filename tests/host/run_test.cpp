// SPDX-License-Identifier: LicenseRef-Koralith
// Runs as the host drives them: status, refusal, failure, stops, host errors, variables.
#include "tests/host/test_plugin/test_operators.h"
#include "tests/support/recording_log_sink.h"
#include "tests/support/table_run.h"

#include "host/services/stream_run_binding.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

// The parse error is checked with EXPECT because ASSERT can only be used in functions that return
// nothing. A broken element is thus reported, and the Echo is still built from whatever node came
// back.
Echo echoFrom(const char *xml) {
    QString error;
    const XMLNode node = XMLNode::parseString(QString::fromUtf8(xml), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return Echo(node, nullptr);
}

// Several tests lean on the null x in the last row: with numberColumn='x' the first two rows pass
// and the third fails.
const QStringList kColumns = {"id", "x"};
const QVector<QStringList> kRows = {{"a", "1"}, {"b", "2.5"}, {"c", QString()}};

// Remembers the runStatus that its compute routine saw.
class StatusProbe : public Echo {
public:
    StatusProbe() : Echo(XMLNode::emptyNode(), nullptr) {}
    // The routine is a plain function pointer, so probe is static and gets its object back by
    // casting the ActionItem it is called with.
    ComputeRoutine installComputeRoutine() override { return &StatusProbe::probe; }
    static bool probe(ActionItem *op) {
        // The status has to be taken from inside the routine, since it is back to idle once the
        // run has returned.
        static_cast<StatusProbe *>(op)->seen = op->runStatus.load();
        return true;
    }
    // Stays -1 if the routine is never called, which the test then reports as a wrong status.
    int seen = -1;
};

// Needs pin 0 whole for its layout and has no use for its rows keyed "skip": it drops them as the
// layout pass reads them. Notes where the host says each row it gets in the full run comes from.
class Picker : public Echo {
public:
    Picker() : Echo(XMLNode::emptyNode(), nullptr) {}
    // The answer goes out through the reference: pin 0 is wanted whole, other pins are not.
    int fullTableRequiredToComputeMetas(int pin, bool &full) override {
        full = pin == 0;
        return 0;
    }
    ComputeRoutine installComputeRoutine() override { return &Picker::pick; }
    // Handles one row per call. False asks to be called again and true ends the pass, which
    // happens when pin 0 has no more rows. The same routine serves the layout pass and the full
    // run, and mustComputeFull tells them apart.
    static bool pick(ActionItem *op) {
        auto *self = static_cast<Picker *>(op);
        OneRow *row = op->getNextRowFromInPin(0);
        if (!row)
            return true;
        if (!op->mustComputeFull()) {
            if (row->col(0) == QLatin1String("skip"))
                op->dropInputRow(0);
            return false;
        }
        // The cast holds only while the run is bound to a StreamRunBinding, so this operator
        // cannot be used with another kind of binding.
        self->places.append(static_cast<StreamRunBinding *>(op->runBinding())->currentRowPlace());
        return false;
    }
    QStringList places;
};

} // namespace

// Rows 1, 3 and 4 carry the key "skip". Dropping them at the start and in the middle, two of them
// in a row, shows that the remaining places are neither shifted nor renumbered: 2 and 5, not 1 and
// 2.
TEST(LayoutFirstRun, RowsDroppedInTheLayoutPassAreNotHandedOutAgain) {
    Picker picker;
    TableRunBinding binding;
    binding.setInput(0, kColumns,
                     {{"skip", "0"}, {"a", "1"}, {"skip", "2"}, {"skip", "3"}, {"b", "4"}});
    ASSERT_EQ(runAsHost(picker, binding), RunOutcome::Succeeded);
    // Each kept row keeps its place in the table, so that a message about it names it.
    EXPECT_EQ(picker.places, (QStringList{"input pin 0, data row 2, key 'a'",
                                          "input pin 0, data row 5, key 'b'"}));
    // The table has five rows, but only the two handed out in the full run are counted.
    EXPECT_EQ(binding.rowsRead(), 2);
}

TEST(ExpandString, SubstitutesKnownVariablesOnly) {
    TableRunBinding binding;
    binding.setVariable("A", "1");
    // The closing brace inside the value must come through as text: inserted values are not
    // searched again for variables or their ends.
    binding.setVariable("B", "x}y");
    binding.setVariable("EMPTY", "");
    // Whatever is not a complete reference to a known variable is copied unchanged. In "${${A}}"
    // the inner reference is not expanded on its own either, although A is known.
    const struct {
        const char *text;
        const char *expanded;
    } cases[] = {
        {"${A}", "1"},
        {"a${A}b${B}c", "a1bx}yc"},
        {"${C}", "${C}"},
        {"${A", "${A"},
        {"$A", "$A"},
        {"${EMPTY}", ""},
        {"${A}${A}", "11"},
        {"${${A}}", "${${A}}"},
        {"no variables", "no variables"},
    };
    Echo echo(XMLNode::emptyNode(), nullptr);
    EXPECT_EQ(echo.expandString("${A}"), "${A}") << "no run bound: nothing to substitute";
    // Variables come from the bound run, so the test binds one by hand, which a run driver would
    // otherwise do, and takes it away again at the end.
    echo.bindRun(&binding);
    for (const auto &c : cases)
        EXPECT_EQ(echo.expandString(c.text), c.expanded) << c.text;
    echo.bindRun(nullptr);
}

TEST(RunDriver, RunsTheRoutineUntilDoneWithStatusTwo) {
    StatusProbe probe;
    TableRunBinding binding;
    EXPECT_EQ(runOperator(probe, binding), RunOutcome::Succeeded);
    EXPECT_EQ(probe.seen, kRunRunning);
    EXPECT_EQ(probe.runStatus.load(), kRunIdle);

    // Shows attributes at work together: the prefix expands to "key:" before it is put in front of
    // the id, and x is multiplied by the factor, so 2.5 comes out as 5.
    Echo echo = echoFrom("<Echo prefix='${P}:' numberColumn='x' factor='2'/>");
    TableRunBinding tables; // one binding per run
    tables.setInput(0, kColumns, {{"a", "1"}, {"b", "2.5"}});
    tables.setVariable("P", "key");
    ASSERT_EQ(runOperator(echo, tables), RunOutcome::Succeeded);
    EXPECT_EQ(tables.output().columns, kColumns);
    EXPECT_EQ(tables.output().rows, (QVector<QStringList>{{"key:a", "2"}, {"key:b", "5"}}));
    // The column named by numberColumn is passed on as a double, not as text.
    EXPECT_EQ(tables.outputMetaTypes()[1].type, kMetaDouble);
    EXPECT_EQ(tables.rowsRead(), 2);
    EXPECT_EQ(tables.rowsWritten(), 2);
}

// Refusing and failing are told apart by the outcome. A refusal comes from the operator before it
// works on rows, a failure in the middle of them.
TEST(RunDriver, RefusalAndFailureAreFailedRuns) {
    RecordingLogSink log;
    Echo refusing = echoFrom("<Echo refuse='1'/>");
    TableRunBinding binding;
    EXPECT_EQ(runOperator(refusing, binding), RunOutcome::Refused);
    EXPECT_EQ(refusing.errorFlag, 1);
    EXPECT_TRUE(log.contains(1, "\nERROR Echo refuses to run."));

    Echo failing = echoFrom("<Echo numberColumn='x'/>");
    TableRunBinding tables;
    tables.setInput(0, kColumns, kRows);
    EXPECT_EQ(runOperator(failing, tables), RunOutcome::Failed);
    // The null x of the third row is quoted as an empty text in the message.
    EXPECT_TRUE(log.contains(1, "\nERROR not a number: ''"));
    EXPECT_EQ(tables.output().rows.size(), 2) << "rows before the failure were handed over";
}

TEST(RunDriver, StopFromAnotherThreadEndsTheRunInOrder) {
    Echo waiting = echoFrom("<Echo waitForStop='1'/>");
    TableRunBinding binding;
    binding.setInput(0, kColumns, kRows);
    // The driver is kept as an object because the other thread needs something to call stop on
    // while run is still busy.
    RunDriver driver;
    // The stop comes from another thread, once the last row is out: Echo then waits for it.
    std::promise<void> lastRowRead;
    // Set before the run starts, so that reaching row 3 cannot be missed. The promise carries that
    // moment to the waiting thread.
    binding.whenReached({3, QString()}, [&] { lastRowRead.set_value(); });
    std::thread stopper([&] {
        lastRowRead.get_future().wait();
        driver.stop();
    });
    EXPECT_EQ(driver.run(waiting, binding), RunOutcome::Stopped);
    // The thread works on locals by reference and has to be finished before they go out of scope.
    stopper.join();
    EXPECT_EQ(binding.output().rows.size(), 3);

    RunDriver stoppedEarly;
    // A stop that comes before run is remembered, not lost. The operator itself is the one already
    // used above, so it also has to stand a second run.
    stoppedEarly.stop();
    TableRunBinding again;
    again.setInput(0, kColumns, kRows);
    EXPECT_EQ(stoppedEarly.run(waiting, again), RunOutcome::Stopped);
    EXPECT_TRUE(again.output().rows.isEmpty()) << "a stopped run reads no more input";
}

TEST(RunDriver, StopWhileReadingKeepsNothing) {
    // Like the assignment solver: reads the whole table, and answers a stop by writing its
    // result for every row it has. Cut short while reading, that result covers part of the input.
    const struct {
        qint64 stopAfter;
        RunOutcome outcome;
        bool complete;
    } cases[] = {
        {2, RunOutcome::Stopped, false},
        {3, RunOutcome::StoppedWithResult, true}, // right after the last row: nothing was cut
    };
    // Three rows are in the table. A stop after two leaves the input incomplete and the output is
    // not kept; a stop after three finds everything read, and the held rows count as a full
    // result.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stopAfter);
        Echo answering = echoFrom("<Echo holdRows='1' waitForStop='1'/>");
        TableRunBinding binding;
        binding.setInput(0, kColumns, kRows);
        binding.stopAfterRowsRead(c.stopAfter);
        EXPECT_EQ(runOperator(answering, binding), c.outcome);
        EXPECT_EQ(binding.inputComplete(), c.complete);
        EXPECT_EQ(binding.outputKept(), c.complete);
        // Rows are compared only for the kept result; what a cut run wrote is of no interest here.
        if (c.complete) {
            EXPECT_EQ(binding.output().rows, kRows);
        }
    }
}

// A result is kept only if all of it was written after the stop. Of the four cases, one writes its
// three held rows in answer to the stop. Two had already written one row when it came, and going
// on to all three does not help. The last had written all three before it.
TEST(RunDriver, AStoppedRunKeepsOnlyATableWrittenWholeAfterTheStop) {
    const struct {
        const char *name;
        const char *element;
        qint64 stopAfterWritten;
        RunOutcome outcome;
        int rowsWritten;
    } cases[] = {
        {"answers the stop with its result", "<Echo holdRows='1' waitForStop='1'/>", -1,
         RunOutcome::StoppedWithResult, 3},
        {"stops writing early", "<Echo holdRows='1'/>", 1, RunOutcome::Stopped, 1},
        {"goes on writing every row", "<Echo holdRows='1' ignoreStop='1'/>", 1, RunOutcome::Stopped,
         3},
        {"wrote every row before the stop", "<Echo waitForStop='1'/>", 3, RunOutcome::Stopped, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Echo echo = echoFrom(c.element);
        TableRunBinding binding;
        binding.setInput(0, kColumns, kRows);
        // -1 stands for a stop after the third row is read, when an operator that holds its rows
        // has written nothing yet. Other values stop the run after that many rows written.
        if (c.stopAfterWritten < 0)
            binding.stopAfterRowsRead(3);
        else
            binding.stopAfterRowsWritten(c.stopAfterWritten);
        EXPECT_EQ(runOperator(echo, binding), c.outcome);
        // The binding still records the rows of a run whose output is not kept, so their number
        // can be checked in every case.
        EXPECT_EQ(binding.output().rows.size(), c.rowsWritten);
        EXPECT_EQ(binding.outputKept(), c.outcome == RunOutcome::StoppedWithResult);
    }
}

// The second row has one cell for two columns. The first row has already been passed on by then
// and stays in the output, the ragged row does not reach it, and the third is not processed.
TEST(RunDriver, HostErrorStopsTheRunBeforeTheBadRow) {
    Echo echo(XMLNode::emptyNode(), nullptr);
    TableRunBinding binding;
    binding.setInput(0, kColumns, {{"a", "1"}, {"ragged"}, {"c", "3"}});
    EXPECT_EQ(runOperator(echo, binding), RunOutcome::Failed);
    EXPECT_EQ(binding.hostError(), "row 2 has 1 cells, the table has 2 columns");
    EXPECT_EQ(binding.output().rows, (QVector<QStringList>{{"a", "1"}}));
}

TEST(RunDriver, LayoutOnlyAndTwoPins) {
    // With layout only, three input rows lead to a single output row of nulls: the columns are
    // settled without any data being computed.
    Echo echo(XMLNode::emptyNode(), nullptr);
    TableRunBinding layout;
    layout.setLayoutOnly(true);
    layout.setInput(0, kColumns, kRows);
    ASSERT_EQ(runOperator(echo, layout), RunOutcome::Succeeded);
    EXPECT_EQ(layout.output().rows, (QVector<QStringList>{{QString(), QString()}}));

    Count count(XMLNode::emptyNode(), nullptr);
    TableRunBinding pins;
    pins.setInput(0, kColumns, kRows);
    // The second row of pin 1 holds only a null and is counted all the same, which gives 2 beside
    // the 3 rows of pin 0.
    pins.setInput(1, {"p"}, {{"x"}, {QString()}});
    ASSERT_EQ(runOperator(count, pins), RunOutcome::Succeeded);
    EXPECT_EQ(pins.output().rows, (QVector<QStringList>{{"3", "2"}}));
    EXPECT_EQ(pins.outputMetaTypes()[0].type, kMetaKey);
}

TEST(LayoutFirstRun, ColumnsAreCheckedAndNamedAlsoForTablesWithoutRows) {
    const QVector<QStringList> none;
    // Builds a factory per element, so each case gets a fresh operator and Echo and Select fit the
    // same field. The inner lambda keeps only the pointer, which is fine for string literals
    // because they live as long as the program.
    auto echo = [](const char *xml) {
        return [xml]() -> std::unique_ptr<ActionItem> {
            QString error;
            return std::make_unique<Echo>(XMLNode::parseString(xml, &error), nullptr);
        };
    };
    // Select takes no settings from XML here; the columns it puts out are named by the rows of pin
    // 1.
    auto select = []() -> std::unique_ptr<ActionItem> {
        return std::make_unique<Select>(XMLNode::emptyNode(), nullptr);
    };
    const struct {
        const char *name;
        std::function<std::unique_ptr<ActionItem>()> make;
        QVector<QStringList> rows;  // of pin 0, columns kColumns
        QVector<QStringList> names; // pin 1, for Select
        RunOutcome outcome;
        QStringList columns;
        const char *error;
    } cases[] = {
        {"no rows: the header still comes out",
         echo("<Echo/>"),
         none,
         {},
         RunOutcome::Succeeded,
         kColumns,
         nullptr},
        {"no rows, a missing column",
         echo("<Echo><StringList><s>nope</s></StringList></Echo>"),
         none,
         {},
         RunOutcome::Failed,
         {},
         "\nERROR cannot find column 'nope' on pin 0"},
        {"a missing column fails before a row is read",
         echo("<Echo><StringList><s>nope</s></StringList></Echo>"),
         kRows,
         {},
         RunOutcome::Failed,
         {},
         "\nERROR cannot find column 'nope' on pin 0"},
        {"layout from a whole table, no rows",
         select,
         none,
         {{"x"}, {"id"}},
         RunOutcome::Succeeded,
         {"x", "id"},
         nullptr},
        {"the whole table is read again by the full run",
         select,
         kRows,
         {{"x"}, {"id"}},
         RunOutcome::Succeeded,
         {"x", "id"},
         nullptr},
        {"a whole table names a missing column",
         select,
         kRows,
         {{"nope"}},
         RunOutcome::Failed,
         {},
         "\nERROR cannot find column 'nope' on pin 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLogSink log;
        std::unique_ptr<ActionItem> op = c.make();
        TableRunBinding binding;
        binding.setInput(0, kColumns, c.rows);
        // Pin 1 is bound for the Echo cases as well, with no rows in it.
        binding.setInput(1, {"name"}, c.names);
        EXPECT_EQ(runAsHost(*op, binding), c.outcome);
        const bool succeeded = c.outcome == RunOutcome::Succeeded;
        EXPECT_EQ(binding.outputKept(), succeeded);
        if (!succeeded) {
            EXPECT_EQ(log.texts(1), QStringList{c.error});
            // This holds for the tables with three rows too, including the Select case that reads
            // pin 0 whole in its layout pass: rows of that pass are not counted.
            EXPECT_EQ(binding.rowsRead(), 0) << "the layout pass fails before the full run";
            continue;
        }
        EXPECT_EQ(binding.output().columns, c.columns);
        EXPECT_EQ(binding.output().rows.size(), c.rows.size());
        // Applies to the Select case with rows. Its layout pass has already gone through the table
        // once, so finding all three rows here, with x before id, shows that the full run starts
        // from the first row again.
        if (!c.rows.isEmpty() && c.columns != kColumns) {
            EXPECT_EQ(binding.output().rows,
                      (QVector<QStringList>{{"1", "a"}, {"2.5", "b"}, {QString(), "c"}}));
        }
    }
}

// An operator may be called with no run bound. Reading then gives no row, but writing still gets a
// row to fill, so code that sets output cells needs no check of its own.
TEST(ActionItemServices, HarmlessWithoutARun) {
    Echo echo(XMLNode::emptyNode(), nullptr);
    EXPECT_EQ(echo.getNextRowFromInPin(0), nullptr);
    ASSERT_NE(echo.getOutputRowForOutputPin(0), nullptr);
    echo.setRowReadyForOutput(0);
    EXPECT_TRUE(echo.mustComputeFull());
    // Failing without a run still leaves its mark on the operator: both the status and the error
    // flag change.
    echo.failRun();
    EXPECT_EQ(echo.runStatus.load(), kRunFailed);
    EXPECT_EQ(echo.errorFlag, 1);
}
