// SPDX-License-Identifier: LicenseRef-Koralith
// A plug-in module for the host's tests, with Echo, Count and Select as operators 0 to 2.
#include "plugin/contract/plugin_interface.h"
#include "tests/host/test_plugin/test_operators.h"

#include <QObject>

// Hands the host a fresh operator for each index it asks for, and null for an index outside 0 to
// 2. The operators are built from an empty node, so they start with default parameters; the
// remaining interface methods are stubs.
class TestPlugin : public QObject, public KoralithPluginInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KoralithPluginInterface_iid)
    Q_INTERFACES(KoralithPluginInterface)

public:
    ActionItem *createAction(int index, int) override {
        switch (index) {
        case 0:
            return new Echo(XMLNode::emptyNode(), nullptr);
        case 1:
            return new Count(XMLNode::emptyNode(), nullptr);
        case 2:
            return new Select(XMLNode::emptyNode(), nullptr);
        default:
            return nullptr;
        }
    }
    void loaded() override {}
    double version() override { return 1.0; }
    qintptr capabilities() override { return 0; }
    qintptr globalSettings() override { return 0; }
    void *releaseNode(XMLNode) override { return nullptr; }
};

// C linkage keeps the exported name unmangled, so it can be looked up by name. The version macro
// must be a string literal to join its neighbours.
extern "C" Q_DECL_EXPORT const char *qt_plugin_query_verification_data() {
    return "pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=" KORALITH_TEST_QT_VERSION
           "\ndebug=false\nbuildkey=test";
}

#include "test_plugin.moc"
