// SPDX-License-Identifier: LicenseRef-Koralith
// The window's formatted help page: no widget, no display.
#include "host/studio/help_page_html.h"
#include "plugin/contract/ui_services.h"

#include <QObject>

#include <gtest/gtest.h>

TEST(HelpPageHtml, NamesEachParameterByItsDialogLabel) {
    // The indentation carries the structure: two spaces start a parameter, six its description,
    // eight a value with its meaning, and eleven carry on the meaning of the value above.
    const QString page = "Demo: a <page> & more\n"
                         "\n"
                         "What it does.\n"
                         "\n"
                         "Parameters:\n"
                         "\n"
                         "  k  (integer; default 10; 1 to 255)\n"
                         "      How many.\n"
                         "        0  none\n"
                         "        1  one, said\n"
                         "           over two lines\n"
                         "\n"
                         "  version  (number; default written by the host; any)\n"
                         "      The format.\n";
    // Only k is given a label, so version must come out as not in the dialog.
    const QString html = helpPageHtml(page, {{"k", "k ="}});
    EXPECT_TRUE(html.startsWith("<h2>Demo: a &lt;page&gt; &amp; more</h2><p>What it does.</p>"
                                "<h3>Parameters</h3>"))
        << html.toStdString();
    EXPECT_TRUE(html.contains("<b>k</b> &mdash; &ldquo;k =&rdquo; <span style='color:#555'>"
                              "(integer; default 10; 1 to 255)</span>"));
    EXPECT_TRUE(html.contains(">How many.</p>"));
    // The carried-on line joins its value with one space, and only a new value starts after a line
    // break. The two spaces after the value become non-breaking ones, which HTML does not
    // collapse.
    EXPECT_TRUE(html.contains(">0&nbsp;&nbsp;none<br>1&nbsp;&nbsp;one, said over two lines</p>"));
    EXPECT_TRUE(html.contains("<b>version</b> &mdash; <i>not in the dialog</i>"));
}

TEST(HelpPageHtml, LabelsComeFromTheDialogsEditors) {
    QObject dialog;
    const struct {
        const char *parameter;
        const char *label;
    } editors[] = {{"useNameFromList", "From pin 1"},
                   {"useNameFromList", "From the list"},
                   {"k", "k ="},
                   {"k", "k ="}, // two editors, one label: named once
                   {"", "a stop button"}};
    // Plain objects are enough, because the labels are read from dynamic properties. The dialog is
    // their parent: it makes them findable as its children and deletes them at the end of the
    // test.
    for (const auto &e : editors) {
        auto *editor = new QObject(&dialog);
        editor->setProperty(kParameterProperty, QString::fromUtf8(e.parameter));
        editor->setProperty(kParameterLabelProperty, QString::fromUtf8(e.label));
    }
    const QHash<QString, QString> labels = parameterLabels(&dialog);
    // Five editors give two entries: the two useNameFromList labels are joined in the order of
    // creation, the repeated k label counts once, and the editor without a parameter is left out.
    EXPECT_EQ(labels.size(), 2);
    EXPECT_EQ(labels.value("useNameFromList"), "From pin 1 / From the list");
    EXPECT_EQ(labels.value("k"), "k =");
}
