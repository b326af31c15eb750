// SPDX-License-Identifier: LicenseRef-Koralith
// The parameter tables: the help page's entries drawn from them, and the element's orders that
// every operator's table keeps.
#include "assignment/assignment_parameters.h"
#include "neighbours/knn_parameters.h"
#include "plugin/frame/parameter_help.h"
#include "reduction/reduction_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A small settings type with one member for each of the five record factories used in its table
// below: integer, real, flag, column and columnList. Because its wording is fixed here, the help
// page test can compare whole entries without depending on a real operator's table.
struct Toy {
    // The numbers and the flag have no initialisers, so their starting values come from the table:
    // 3, 0.25 and true.
    Toy() { table().setDefaults(*this); }
    static const ParameterTable<Toy> &table();

    int count;
    double share;
    bool on;
    QString key;
    QStringList columns;
};

const ParameterTable<Toy> &Toy::table() {
    using Record = ParameterRecord<Toy>;
    // Built on the first call and then shared by reference. The records hold member pointers and
    // need no Toy object, so the constructor can call table() without recursing. The last record
    // has no savedAt, in keeping with the rule for column lists checked at the end of this file.
    static const ParameterTable<Toy> toys(
        RefusalWording::Bare,
        {Record::integer("count", &Toy::count, 3)
             .alsoReadAs("Count")
             .readAt(1)
             .savedAt(1)
             .runAcceptsAtLeast(1, OutOfRange::Refused)
             .help("How many.\n  a list item"),
         Record::real("share", &Toy::share, 0.25)
             .readAt(2)
             .savedAt(2)
             .runAccepts(0, 1, OutOfRange::RunsAtBound)
             .help("A share."),
         Record::flag("on", &Toy::on, true).readAt(3).savedAt(3).help("Whether."),
         Record::column("key", &Toy::key).readAt(4).savedAt(4).allowed("a column").help("Names."),
         Record::columnList("columns", &Toy::columns)
             .readAt(5)
             .allowed("columns")
             .help("The columns.")});
    return toys;
}

// The positions of the records, sorted: the reading or the saving order of the element.
template <typename P>
std::vector<int> positions(const ParameterTable<P> &table, int ParameterSpec::*position) {
    // The member pointer chooses the field, so one function serves both orders. A position of 0
    // means the record takes no part in that order and is left out, which makes the result shorter
    // than the table.
    std::vector<int> found;
    for (const auto &record : table.records()) {
        if (record.spec().*position > 0)
            found.push_back(record.spec().*position);
    }
    // Sorting makes the result independent of the order of the records and keeps repeats side by
    // side: places 2, 1, 2 become 1, 2, 2, and the last fails against the expected 3.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(ParameterHelp, EachParameterAndAliasGetsItsEntryWhereThePageNamesIt) {
    QString error;
    // The page, not the table, sets the order here: columns comes first and the alias Count stands
    // before count. Text around the @parameter lines must come back unchanged. A lower bound alone
    // reads "1 or more", a pair of bounds "0 to 1", and a true flag "1". The second help line
    // keeps its own two spaces on top of the entry's six, giving eight.
    EXPECT_EQ(expandHelpPage(QStringLiteral("Toy: a page\n\n@parameter columns\n\n@parameter "
                                            "Count\n@parameter count\n@parameter share\n"
                                            "@parameter on\n@parameter key\nend\n"),
                             Toy::table(), &error),
              QStringLiteral("Toy: a page\n\n"
                             "  columns  (list of column names; default empty; columns)\n"
                             "      The columns.\n\n"
                             "  Count  (integer; default 3; 1 or more)\n"
                             "      The same as count, the name older elements saved it under; "
                             "count wins when both are given.\n"
                             "  count  (integer; default 3; 1 or more)\n"
                             "      How many.\n"
                             "        a list item\n"
                             "  share  (real; default 0.25; 0 to 1)\n"
                             "      A share.\n"
                             "  on  (flag; default 1; 0 or 1)\n"
                             "      Whether.\n"
                             "  key  (column name; default none; a column)\n"
                             "      Names.\n"
                             "end\n"));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    // The second and third pages also lack entries for other parameters, yet the expected message
    // is about the repeated or unknown name, so those are reported ahead of a missing entry.
    const struct {
        const char *page;
        const char *error;
    } wrong[] = {
        {"@parameter count\n@parameter Count\n@parameter share\n@parameter on\n@parameter key\n",
         "the page has no entry for columns"},
        {"@parameter count\n@parameter count\n", "the page names 'count' twice"},
        {"@parameter size\n", "the page names 'size', which is no parameter"},
    };
    for (const auto &w : wrong) {
        SCOPED_TRACE(w.page);
        // Refusal is told by a null string, which Qt keeps apart from an empty page. The same
        // error variable serves all three cases, so each message has to replace the one before.
        EXPECT_TRUE(expandHelpPage(QString::fromUtf8(w.page), Toy::table(), &error).isNull());
        EXPECT_EQ(error, QString::fromUtf8(w.error));
    }
}

TEST(ParameterTable, EveryOperatorReadsAndSavesEachParameterAtAPlaceOfItsOwn) {
    // A generic lambda, since each operator's table has its own type. A failing ASSERT returns
    // from the lambda alone, so the remaining tables are still checked.
    auto check = [](const auto &table, const char *name) {
        SCOPED_TRACE(name);
        const std::vector<int> read = positions(table, &ParameterSpec::readPosition);
        // Records without a read position were dropped by positions(), so equal sizes prove that
        // each record has one.
        ASSERT_EQ(read.size(), std::size_t(table.records().size())) << "a record is never read";
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i], int(i) + 1);
        // No size check here, because records may lack a save position; the loop below decides
        // which ones may.
        const std::vector<int> saved = positions(table, &ParameterSpec::savePosition);
        for (std::size_t i = 0; i < saved.size(); ++i)
            EXPECT_EQ(saved[i], int(i) + 1);
        for (const auto &record : table.records()) {
            const bool isList = record.spec().type == ParameterType::ColumnList;
            // The comparison works both ways: a column list with a save position fails, and so
            // does any other parameter without one.
            EXPECT_EQ(record.spec().savePosition == 0, isList) << record.spec().name;
        }
    };
    check(knnParameterTable(), "KNN");
    check(reductionParameterTable(), "DatasetReduction");
    check(assignmentParameterTable(), "AssignmentSolver");
}
