// SPDX-License-Identifier: LicenseRef-Koralith
// The built module through Qt's plug-in loader: entry points, cast table and registry.
#include "plugin/contract/action_item.h"
#include "plugin/contract/plugin_interface.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QPluginLoader>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The macro must expand to a string literal, because QStringLiteral builds its data at compile
// time.
QString modulePath() { return QStringLiteral(KORALITH_PLUGIN_PATH); }

} // namespace

TEST(PluginModule, ExportsVerificationData) {
    QLibrary library(modulePath());
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    using Query = const char *(*)();
    // resolve() gives an untyped function pointer, so the signature is supplied by the cast and is
    // not checked by the compiler.
    auto query = reinterpret_cast<Query>(library.resolve("qt_plugin_query_verification_data"));
    ASSERT_NE(query, nullptr);
    const QString text = QString::fromLatin1(query());
    // QT_VERSION_STR is joined in at compile time: the module must report the Qt version of the
    // headers this test is built with, and a build without debug. Only the start is compared, so
    // the build key itself may vary.
    EXPECT_TRUE(text.startsWith("pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=" QT_VERSION_STR
                                "\ndebug=false\nbuildkey="))
        << text.toStdString();
    EXPECT_NE(library.resolve("qt_plugin_instance"), nullptr);
}

TEST(PluginModule, InstanceIsKeptUntilDestroyed) {
    QPluginLoader loader(modulePath());
    QObject *first = loader.instance();
    ASSERT_NE(first, nullptr) << loader.errorString().toStdString();
    EXPECT_EQ(loader.instance(), first);

    using Instance = QObject *(*)();
    QLibrary library(modulePath());
    auto instance = reinterpret_cast<Instance>(library.resolve("qt_plugin_instance"));
    ASSERT_NE(instance, nullptr);
    QObject *direct = instance();
    ASSERT_NE(direct, nullptr);
    // Deleting the instance must make the entry point create another one on its next call instead
    // of returning the dead pointer. The new address is not compared with the old, since the
    // allocator may reuse it. The pointer first may refer to the deleted object, so it is not used
    // after this.
    delete direct;
    QObject *renewed = instance();
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(instance(), renewed);
}

TEST(PluginModule, CastTableAndVersion) {
    QPluginLoader loader(modulePath());
    QObject *object = loader.instance();
    ASSERT_NE(object, nullptr) << loader.errorString().toStdString();

    EXPECT_EQ(object->qt_metacast("MyKoralithAssignmentSolverPlugin"), object);
    // The interface can be asked for by its identifier or by its class name, and both must lead to
    // the same address.
    void *byIid = object->qt_metacast("KoralithPluginInterface/1.0");
    void *byName = object->qt_metacast("KoralithPluginInterface");
    ASSERT_NE(byIid, nullptr);
    EXPECT_EQ(byIid, byName);
    // The interface is a base class beside QObject, so its part of the object lies at another
    // address. A cast that returned the object's own address would make calls go through the wrong
    // virtual table.
    EXPECT_NE(byIid, static_cast<void *>(object));
    EXPECT_EQ(object->qt_metacast(nullptr), nullptr);
    EXPECT_EQ(object->qt_metacast("QObject"), object);
    EXPECT_EQ(object->qt_metacast("SomethingElse"), nullptr);
    EXPECT_EQ(object->metaObject()->className(), QByteArray("MyKoralithAssignmentSolverPlugin"));

    auto *plugin = qobject_cast<KoralithPluginInterface *>(object);
    ASSERT_NE(plugin, nullptr);
    // qobject_cast to an interface asks qt_metacast for its identifier, so it must arrive at the
    // address found above.
    EXPECT_EQ(static_cast<void *>(plugin), byIid);
    EXPECT_EQ(plugin->version(), 4.11);
    EXPECT_EQ(plugin->capabilities(), 0);
    EXPECT_EQ(plugin->globalSettings(), 0);
    EXPECT_EQ(plugin->releaseNode(XMLNode::emptyNode()), nullptr);
}

TEST(PluginModule, RegistryGivesOperatorsByIndex) {
    QPluginLoader loader(modulePath());
    // qobject_cast passes a null instance through as null, so the one assertion below covers both
    // a failed load and a missing interface.
    auto *plugin = qobject_cast<KoralithPluginInterface *>(loader.instance());
    ASSERT_NE(plugin, nullptr) << loader.errorString().toStdString();

    const char *expected[] = {"AssignmentSolver", "KNN", "DatasetReduction"};
    for (int index = 0; index < 3; ++index) {
        // The options value must not influence which operator is chosen, whether it is zero,
        // positive or negative.
        for (int options : {0, 1, -7}) {
            // The caller owns the operator that createAction returns.
            std::unique_ptr<ActionItem> op(plugin->createAction(index, options));
            ASSERT_NE(op, nullptr) << "no operator for index " << index;
            EXPECT_STREQ(op->getName(), expected[index]);
        }
    }
    // The first index past each end gives null rather than the nearest operator.
    EXPECT_EQ(plugin->createAction(3, 0), nullptr);
    EXPECT_EQ(plugin->createAction(-1, 0), nullptr);
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
