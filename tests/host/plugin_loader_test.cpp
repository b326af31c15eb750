// SPDX-License-Identifier: LicenseRef-Koralith
// Loading plug-in modules: the operators of a good one, and clear refusals of bad ones.
#include "host/services/plugin_loader.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/plugin_interface.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The names are compared as a list, so their order counts as well as their presence.
TEST(PluginLoader, ListsTheOperatorsOfAModule) {
    PluginLoader loader;
    QString error;
    ASSERT_TRUE(loader.load(KORALITH_TEST_PLUGIN_GOOD, &error)) << error.toStdString();
    EXPECT_EQ(loader.operatorNames(), (QStringList{"Echo", "Count", "Select"}));
    // An ASSERT, because the next line dereferences the result: find returns null for a name it
    // does not know.
    ASSERT_NE(loader.find("Count"), nullptr);
    EXPECT_EQ(loader.find("Count")->inputPinCount, 2);
    // Names are matched with their case, so "count" does not find "Count".
    EXPECT_EQ(loader.find("count"), nullptr);
    EXPECT_EQ(loader.plugin()->version(), 1.0);
}

TEST(PluginLoader, RefusesWhatItCannotUseWithAReason) {
    // reason is only the start of what follows the path. It is empty for the missing module, where
    // any text after "path: " will do.
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {KORALITH_TEST_PLUGIN_OLD_QT,
         QStringLiteral("refused: it was built against Qt 4.8.7, this host runs Qt ") + qVersion()},
        {KORALITH_CORE_LIBRARY, "not a Koralith plug-in: it has no verification data"},
        {"/no/such/module.so", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // A new loader for each case, so the empty operator list below speaks for this refusal
        // alone.
        PluginLoader loader;
        QString error;
        EXPECT_FALSE(loader.load(c.path, &error));
        EXPECT_TRUE(error.startsWith(c.path + ": " + c.reason)) << error.toStdString();
        EXPECT_TRUE(loader.operators().empty());
    }
}

// Only the major version has to agree: .0.0 and .9.1 of the host's own major version both pass. A
// missing version line or another pattern is refused, and an error is set exactly when the data is
// refused.
TEST(PluginLoader, ChecksTheQtMajorVersionOfTheVerificationData) {
    const QString ours = QString::number(QT_VERSION_MAJOR);
    const struct {
        QString text;
        bool accepted;
    } cases[] = {
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=" + ours + ".0.0\ndebug=false", true},
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=" + ours + ".9.1\nbuildkey=x", true},
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=5.15.2\ndebug=false", false},
        {"pattern=QT_PLUGIN_VERIFICATION_DATA\ndebug=false", false},
        {"pattern=SOMETHING_ELSE\nversion=" + ours + ".0.0", false},
        {"", false},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(PluginLoader::checkVerificationData(c.text, &error), c.accepted)
            << c.text.toStdString();
        EXPECT_EQ(error.isEmpty(), c.accepted);
    }
}

// The application object is made before the tests and outlives them. It keeps a reference to argc,
// which InitGoogleTest then changes as it takes out its own flags.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
