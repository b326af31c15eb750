// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run's manual page and completion, written from its --help and the operators' pages.
#include "host/runner/bash_completion.h"
#include "host/runner/command_line.h"
#include "host/runner/man_page.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A help page as the module writes them: a title, prose, parameter entries.
const char kPage[] = "Demo: a page\n"
                     "\n"
                     "What the operator does, over\n"
                     "two lines.\n"
                     "\n"
                     "  k  (integer; default 10; 1 to 255)\n"
                     "      How many neighbours every row gets.\n"
                     "\n"
                     "  variables  (list of column names; default empty; numeric columns)\n"
                     "      The columns:\n"
                     "        0  the first part,\n"
                     "           said over two lines\n"
                     "        1  the second\n"
                     "      The end.\n";

} // namespace

// Builds the page from the real usage text and one invented operator page, so an option added to
// runnerOptions() without a term in the manual page fails here.
TEST(ManualPage, EveryOptionAndExitCodeIsATermOfItsOwn) {
    const QString page = manPage(usageText(), "4.11", {{"Demo", QString::fromUtf8(kPage)}});
    const QStringList lines = page.split('\n');
    // True when a bold line starts with the whole name: after it must come the line's end, a space
    // or a comma. Without that, the term of --set-list would also pass for --set. The name is
    // escaped first because the page holds it escaped.
    const auto term = [&](const QString &name) {
        const QString start = ".B " + roffText(name);
        for (const QString &line : lines) {
            if (line == start || line.startsWith(start + ' ') || line.startsWith(start + ','))
                return true;
        }
        return false;
    };
    for (const RunnerOption &option : runnerOptions())
        EXPECT_TRUE(term(option.name)) << option.name;
    for (const char *code : {"0", "1", "2", "3", "99"})
        EXPECT_TRUE(term(code)) << code;
    EXPECT_TRUE(page.startsWith(".TH KORALITH\\-RUN 1 \"\" \"koralith\\-run 4.11\""));
    for (const char *section : {".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS",
                                ".SH \"EXIT STATUS\"", ".SH OPERATORS", ".SS Demo"})
        EXPECT_TRUE(lines.contains(section)) << section;
    // The operator's entries, their list parts on lines of their own.
    EXPECT_TRUE(
        page.contains(".TP\n.B k\n(integer; default 10; 1 to 255)\n.br\nHow many neighbours "
                      "every row gets.\n"));
    // Entry 0 spans two source lines; the deeper indented second one is joined to the first with
    // one space, while entry 1 and the closing sentence each start after a break.
    EXPECT_TRUE(page.contains("The columns:\n.br\n0  the first part, said over two lines\n.br\n1  "
                              "the second\n.br\nThe end.\n"));
}

TEST(ManualPage, TextIsEscapedForRoff) {
    // A hyphen becomes \- and a backslash \e, each doubled here by the C++ literal.
    EXPECT_EQ(roffText("--in a\\b"), "\\-\\-in a\\eb");
    // A dot or an apostrophe at the start of a line marks a roff request; the zero-width \& ahead
    // of it makes the line plain text.
    EXPECT_EQ(roffText(".not a request"), "\\&.not a request");
    EXPECT_EQ(roffText("'neither"), "\\&'neither");
}

TEST(BashCompletion, ParametersComeFromTheOperatorsPage) {
    const OperatorParameters demo = parametersOfPage("Demo", QString::fromUtf8(kPage));
    EXPECT_EQ(demo.parameters, QStringList{"k"});
    EXPECT_EQ(demo.lists, QStringList{"variables"});
    const QString script = bashCompletion(runnerOptions(), {demo});
    EXPECT_TRUE(script.contains("Demo) parameters='k' lists='variables' ;;"))
        << script.toStdString();
    EXPECT_TRUE(script.endsWith("complete -F _koralith_run koralith-run\n"));
}
