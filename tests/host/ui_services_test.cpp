// SPDX-License-Identifier: LicenseRef-Koralith
// The host's UI services: column pickers, the dialog base, help, icons, log lines from threads.
#include "host/lib/column_picker.h"
#include "host/lib/column_registry.h"
#include "host/lib/help_viewer.h"
#include "host/lib/log_sink.h"
#include "plugin/contract/main_ui.h"
#include "plugin/contract/ui_services.h"
#include "tests/host/test_plugin/test_operators.h"
#include "tests/support/csv_fixture.h"
#include "tests/support/recording_log_sink.h"

#include <QSvgRenderer>

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Installs a picker hook for one test and takes it away again.
class PickerAnswer {
public:
    explicit PickerAnswer(ColumnPickerHook hook) { setColumnPickerHook(std::move(hook)); }
    // Runs even when a failed assertion leaves the test early, so the hook can't reach the next
    // test. It sets an empty hook and doesn't restore an earlier one.
    ~PickerAnswer() { setColumnPickerHook(ColumnPickerHook()); }
};

// Replaces the whole selection and matches items by exact text. Texts that aren't in the list are
// skipped without a failure.
void select(QListWidget *list, const QStringList &texts) {
    list->clearSelection();
    for (int i = 0; i < list->count(); ++i) {
        if (texts.contains(list->item(i)->text()))
            list->item(i)->setSelected(true);
    }
}

} // namespace

TEST(ColumnPickers, OfferTheKnownColumnsOfThePinAndReportCancel) {
    Echo op(XMLNode::emptyNode(), nullptr);
    setKnownColumns(&op, 0, {"id", "lat", "lon"});
    ColumnPickerRequest seen{};
    bool answer = true;
    // Declared after seen and answer, which the lambda captures by reference, so the hook is
    // removed before they go out of scope.
    PickerAnswer hook([&](const ColumnPickerRequest &request, QStringList *chosen) {
        seen = request;
        *chosen = request.multiple ? QStringList{"lon", "lat"} : QStringList{"lat"};
        return answer;
    });

    bool ok = false;
    // The QString overload asks for a single column and passes the present value as a list of one.
    EXPECT_EQ(MainUI::selectColumn(nullptr, MainUI::editedGraph(), QString("id"), 0, &op, &ok),
              "lat");
    EXPECT_TRUE(ok);
    EXPECT_EQ(seen.known, (QStringList{"id", "lat", "lon"}));
    EXPECT_EQ(seen.current, QStringList{"id"});
    EXPECT_FALSE(seen.multiple);

    // The QStringList overload asks for several columns. The answer comes back in the hook's
    // order, lon before lat, and isn't sorted into the known order.
    EXPECT_EQ(MainUI::selectColumn(nullptr, nullptr, QStringList{"lat"}, 0, &op, &ok),
              (QStringList{"lon", "lat"}));
    EXPECT_TRUE(seen.multiple);

    // The hook still fills in a choice but now reports a cancel. Both overloads must ignore that
    // choice, return the value they were given and clear ok.
    answer = false;
    EXPECT_EQ(MainUI::selectColumn(nullptr, nullptr, QString("id"), 0, &op, &ok), "id");
    EXPECT_FALSE(ok);
    EXPECT_EQ(MainUI::selectColumn(nullptr, nullptr, QStringList{"a"}, 0, &op, &ok),
              QStringList{"a"});
    EXPECT_FALSE(ok);

    // Once the columns are forgotten the picker still asks the hook, but with nothing to offer.
    forgetKnownColumns(&op);
    MainUI::selectColumn(nullptr, nullptr, QString(), 0, &op, &ok);
    EXPECT_TRUE(seen.known.isEmpty());
}

TEST(ColumnPickers, ListDialogMovesAndOrdersColumns) {
    // The present choice mixes y, which is known, with gone, which isn't. Four known columns less
    // y leave three to offer.
    ColumnPickerDialog dialog({nullptr, 0, {"id", "x", "y", "z"}, {"y", "gone"}, true}, nullptr);
    QListWidget *available = dialog.availableList();
    QListWidget *chosen = dialog.chosenList();
    ASSERT_EQ(available->count(), 3) << "chosen columns are not offered twice";
    EXPECT_EQ(dialog.chosenColumns(), (QStringList{"y", "gone"})) << "unknown choices are kept";

    // Added columns go behind the ones already chosen, in list order.
    select(available, {"x", "z"});
    dialog.findChild<QPushButton *>("pbAdd")->click();
    EXPECT_EQ(dialog.chosenColumns(), (QStringList{"y", "gone", "x", "z"}));
    // Row 3 is z. Two clicks carry it past x and gone, which works only if the current row follows
    // the moved item.
    chosen->setCurrentRow(3);
    dialog.findChild<QPushButton *>("pbUp")->click();
    dialog.findChild<QPushButton *>("pbUp")->click();
    EXPECT_EQ(dialog.chosenColumns(), (QStringList{"y", "z", "gone", "x"}));
    select(chosen, {"gone"});
    dialog.findChild<QPushButton *>("pbRemove")->click();
    EXPECT_EQ(dialog.chosenColumns(), (QStringList{"y", "z", "x"}));
    // Adding x and z left only id on offer. Removing gone puts it there too, although it isn't a
    // known column.
    EXPECT_EQ(available->count(), 2);
}

TEST(ColumnPickers, SingleDialogStartsOnTheCurrentColumn) {
    ColumnPickerDialog dialog({nullptr, 1, {"a", "b"}, {"b"}, false}, nullptr);
    EXPECT_EQ(dialog.chosenColumns(), QStringList{"b"});
    auto *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(ok->isEnabled());
    // With nothing marked, OK must be disabled, so that the dialog can't be accepted without a
    // column.
    dialog.availableList()->clearSelection();
    EXPECT_FALSE(ok->isEnabled()) << "one column must be marked";
    EXPECT_TRUE(dialog.chosenColumns().isEmpty());
}

TEST(UiServices, PropertiesChangedSignalsAnEdit) {
    UpdateClassWidget widget(nullptr);
    int edits = 0;
    QObject::connect(&widget, &UpdateClassWidget::parametersEdited, [&] { ++edits; });
    // Two calls must give two signals: edits aren't merged, and no parameter has to differ.
    widget.propertiesChanged();
    widget.propertiesChanged();
    EXPECT_EQ(edits, 2);
    EXPECT_TRUE(widget.validateJSScript());
}

TEST(UiServices, OpenHelpLogsAndRemembersThePage) {
    RecordingLogSink log;
    openHelp("5_10_1_knn_high_speed_action_", QString());
    EXPECT_EQ(lastHelpPage(), "5_10_1_knn_high_speed_action_");
    EXPECT_TRUE(log.contains(3, "Help page: 5_10_1_knn_high_speed_action_"));
    // A part is joined to the page with #, while the empty part above adds nothing.
    openHelp("page", "part");
    EXPECT_EQ(lastHelpPage(), "page#part");
}

TEST(UiServices, IconsAreScaledOnceAndRenderedFromSvg) {
    // The source is twice as wide as it is high, yet the icon must come out square.
    QPixmap source(64, 32);
    source.fill(Qt::red);
    QPixmap cache;
    const QPixmap first = resizeIcon(16, source, cache);
    EXPECT_EQ(first.size(), QSize(16, 16));
    // Equal cache keys mean that the same pixmap came back. A second scaling would give a new key.
    EXPECT_EQ(resizeIcon(16, source, cache).cacheKey(), first.cacheKey()) << "kept in the cache";
    // A new size must replace the cached icon, and 24.4 is rounded to 24. Size 0 gives a null
    // pixmap.
    EXPECT_EQ(resizeIcon(24.4, source, cache).size(), QSize(24, 24));
    EXPECT_TRUE(resizeIcon(0, source, cache).isNull());

    FileFixture files;
    const QString svg
        = files.write("icon.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                  "<rect width='10' height='10' fill='blue'/></svg>");
    QPixmap svgCache;
    QSvgRenderer *renderer = nullptr;
    const QPixmap icon = renderSVG(20, svg, svgCache, renderer);
    ASSERT_NE(renderer, nullptr);
    // Remembers the renderer so that the second call can be shown to reuse it.
    QSvgRenderer *const made = renderer;
    EXPECT_EQ(icon.size(), QSize(20, 20));
    EXPECT_EQ(icon.toImage().pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_EQ(renderSVG(20, svg, svgCache, renderer).cacheKey(), icon.cacheKey());
    EXPECT_EQ(renderer, made) << "the renderer is made once";

    QPixmap badCache;
    QSvgRenderer *bad = nullptr;
    // A file that can't be read gives a null pixmap. The test doesn't check whether a renderer was
    // made, and deleting a null pointer does nothing.
    EXPECT_TRUE(renderSVG(20, files.path("missing.svg"), badCache, bad).isNull());
    delete renderer; // operators keep theirs for the life of the process
    delete bad;
}

TEST(UiServices, StringFromStringListCutsWithDots) {
    // The dots count towards the limit: at 12 characters, nine of text and three dots remain. A
    // text of exactly 11 fits a limit of 11 uncut, and a limit of 2 leaves room for dots only.
    const struct {
        QStringList list;
        int maxChars;
        const char *text;
    } cases[] = {
        {{"a", "b"}, 50, "a, b"},
        {{}, 50, ""},
        {{"alpha", "beta", "gamma"}, 12, "alpha, be..."},
        {{"alpha", "beta"}, 11, "alpha, beta"},
        {{"alpha"}, 2, ".."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stringFromStringList(c.list, c.maxChars), c.text) << c.text;
}

TEST(UiServices, DetachCopiesTheCharacters) {
    QChar characters[] = {'r', 'o', 'w'};
    // fromRawData points at the array without copying it, so without detach the later change to
    // characters[0] would show in text.
    QString text = QString::fromRawData(characters, 3);
    detach(text);
    characters[0] = 'x';
    EXPECT_EQ(text, "row");
    QString null;
    detach(null);
    // A null string must stay null and not turn into an empty one.
    EXPECT_TRUE(null.isNull());
}

TEST(HostLog, LinesFromManyThreadsAllArriveWhole) {
    RecordingLogSink log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Captures t by value, because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                MainUI::addLog(MainUI::Information,
                               QStringLiteral("thread %1 line %2").arg(t).arg(i));
        });
    }
    // All threads must have finished before the lines are read, or the count could come up short.
    for (std::thread &thread : threads)
        thread.join();
    const QStringList texts = log.texts(3);
    // The count of 4000 catches lost, split or merged lines.
    ASSERT_EQ(texts.size(), 8 * 500);
    EXPECT_TRUE(texts.contains("thread 7 line 499"));
}

TEST(HostLog, LevelWordIsShownOnce) {
    // Levels 1, 2 and 3 stand for ERROR, WARNING and INFO. The word is put in front unless the
    // line already starts with it, and a leading line feed is dropped.
    const struct {
        int level;
        const char *text;
        const char *shown;
    } cases[] = {
        {1, "\nERROR cannot find column 'x' on pin 0", "ERROR cannot find column 'x' on pin 0"},
        {1, "\nERROR: Earth distance is not defined", "ERROR: Earth distance is not defined"},
        {1, "ERROR", "ERROR"},
        {2, "WARNING ncpu is 0", "WARNING ncpu is 0"},
        // Only the line's own level counts, and only as a whole word.
        {2, "ERROR in the input", "WARNING: ERROR in the input"},
        {1, "ERRORS were found", "ERROR: ERRORS were found"},
        {3, "INFORMATION kept", "INFO: INFORMATION kept"},
        {1, "error in lower case", "ERROR: error in lower case"},
        {2, "careful", "WARNING: careful"},
        {3, "Potential=3", "INFO: Potential=3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatLogLine(c.level, QString::fromUtf8(c.text)), QString::fromUtf8(c.shown));
    }
}

TEST(HostLog, ControlCharactersAreShownNotActedOn) {
    // The UTF-16 cases give their length because a zero character would otherwise end the string.
    // U+009B is a control character and is escaped, while the accented letter after it must stay
    // readable. A carriage return is escaped, but tab and line feed are kept.
    const struct {
        QString text;
        const char *shown;
    } cases[] = {
        {QString::fromUtf16(u"a\0b", 3), "a\\0b"},
        {"tab\tand\nline feed stay", "tab\tand\nline feed stay"},
        {"\x1b[2Jclear", "\\x1b[2Jclear"},
        {"back\rover", "back\\rover"},
        {QString::fromUtf16(u"\u009b2J \u00e9", 5), "\\x9b2J \xc3\xa9"},
        {"\x7f", "\\x7f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(printableText(c.text), QString::fromUtf8(c.shown));
        // Formatting a line must apply the same escapes and add only the level word.
        EXPECT_EQ(formatLogLine(2, c.text), "WARNING: " + QString::fromUtf8(c.shown));
    }
}

int main(int argc, char **argv) {
    // Must come before QApplication, which picks its platform when it is constructed. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets and pixmaps need a living application object, so it is made before the tests run and
    // outlives them.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
