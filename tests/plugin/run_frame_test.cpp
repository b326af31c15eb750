// SPDX-License-Identifier: LicenseRef-Koralith
// What the operators' runs share: the columns they look up, and the cells they store as floats.
#include "neighbours/core/cell_value.h"
#include "plugin/contract/action_item.h"
#include "plugin/frame/input_columns.h"
#include "plugin/frame/numeric_row.h"
#include "tests/support/recording_log_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The least an operator needs to be instantiated. The tests use it for its errorFlag and
// runStatus, where a failed column lookup shows.
class Plain : public ActionItem {
public:
    Plain() : ActionItem(XMLNode::emptyNode(), nullptr) {}
    const char *getName() override { return "Plain"; }
    ActionItem *createFromXML(const XMLNode &, GlobalParameters *) override { return nullptr; }
};

// Records what the host is told of each line: the missing column it is about, if any.
class RecordingContext {
public:
    RecordingContext() {
        // The callback captures this, so the object must stay where it is until its destructor
        // puts the previous context back.
        m_previous
            = installLogContext([this](int level, const QString &, const LogSubject *missing) {
                  // A line that concerns no missing column is recorded too, with pin -1 and the
                  // name "(none)", so an unexpected line makes the comparison with the expected
                  // list fail.
                  seen.push_back({level, missing ? missing->pin : -1,
                                  missing ? missing->name : QStringLiteral("(none)")});
                  return QString();
              });
    }
    ~RecordingContext() { installLogContext(std::move(m_previous)); }

    struct Seen {
        int level;
        int pin;
        QString column;
        bool operator==(const Seen &other) const {
            return level == other.level && pin == other.pin && column == other.column;
        }
    };
    std::vector<Seen> seen;

private:
    LogContext m_previous;
};

// Column i gets the name columns[i], so the expected positions can be read off the list: in id, x,
// y the column y is at 2.
OneRow rowOf(const QStringList &columns) {
    OneRow row;
    row.setNumberOfColumns(int(columns.size()));
    for (int i = 0; i < columns.size(); ++i)
        row.setColName(i, columns[i]);
    return row;
}

} // namespace

TEST(InputColumns, TellsTheHostEveryMissingColumnOfItsPin) {
    const OneRow row = rowOf({"id", "x", "y"});
    Plain op;
    // Set to running first, so that the change to failed is visible afterwards.
    op.runStatus = kRunRunning;
    RecordingLogSink log;
    RecordingContext context;
    InputColumns columns(op, row, 1);
    // Positions come back in the order asked, with -1 for a missing name, and the search goes on
    // after the first miss. The name "w%1" looks like a QString::arg placeholder and must still
    // reach the message literally.
    EXPECT_EQ(columns.find(QStringList{"y", "z", "id", "w%1"}), (QVector<int>{2, -1, 0, -1}));
    EXPECT_FALSE(columns.allFound());
    EXPECT_EQ(log.texts(1), (QStringList{"\nERROR cannot find column 'z' on pin 1",
                                         "\nERROR cannot find column 'w%1' on pin 1"}));
    EXPECT_EQ(context.seen, (std::vector<RecordingContext::Seen>{{1, 1, "z"}, {1, 1, "w%1"}}));
    EXPECT_EQ(op.errorFlag, 1);
    EXPECT_EQ(op.runStatus.load(), kRunFailed);

    Plain found;
    InputColumns present(found, row, 0);
    EXPECT_EQ(present.find(QStringLiteral("x")), 1);
    EXPECT_TRUE(present.allFound());
    EXPECT_EQ(found.errorFlag, 0);
}

TEST(CellValue, RefusesTextAndNumbersWhoseDistancesWouldOverflow) {
    struct Case {
        const char *name;
        bool isNumber;
        double value;
        CellValue expected;
    };
    // For one variable the limit is about 9.21415e18. Two values at opposite ends differ by
    // 1.84283e19, whose square, about 3.396e38, is still below the largest float, about 3.403e38.
    const double limit = neighbours::largestStoredValue(1);
    // 1e20 would fit in a float but its square would not, while -1e39 does not fit even by itself;
    // both count as out of range.
    const Case cases[] = {
        {"number", true, -2.5, CellValue::Stored},
        {"at the limit", true, -limit, CellValue::Stored},
        {"text", false, 0.0, CellValue::NotANumber},
        {"beyond the limit", true, 1e20, CellValue::OutOfRange},
        {"beyond the float range", true, -1e39, CellValue::OutOfRange},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The 7 is a marker: a refused cell must leave the destination as it was, which the second
        // check in this loop verifies.
        float stored = 7.0f;
        EXPECT_EQ(storeCellValue(c.isNumber, c.value, limit, stored), c.expected);
        EXPECT_EQ(stored, c.expected == CellValue::Stored ? float(c.value) : 7.0f);
    }
    EXPECT_EQ(refusedCellLine(CellValue::NotANumber, "x", "abc", 1, limit),
              "\nERROR var x is not a number: 'abc'");
    EXPECT_EQ(refusedCellLine(CellValue::OutOfRange, "x", "1e20", 1, limit),
              "\nERROR var x is out of range: '1e20'; with 1 variables, values must lie between "
              "-9.21415e+18 and 9.21415e+18 for distances to stay finite");
}
