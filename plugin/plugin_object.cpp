// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/plugin_object.h"

#include "plugin/registry.h"

// Answers the host's plug-in calls: creation passes the index on to the registry and ignores the
// options, while the other calls return fixed values, do nothing or drop a node.
ActionItem *MyKoralithAssignmentSolverPlugin::createAction(int index, int /*options*/) {
    return createRegisteredAction(index);
}

void MyKoralithAssignmentSolverPlugin::loaded() {}

double MyKoralithAssignmentSolverPlugin::version() { return 4.11; }

qintptr MyKoralithAssignmentSolverPlugin::capabilities() { return 0; }

qintptr MyKoralithAssignmentSolverPlugin::globalSettings() { return 0; }

void *MyKoralithAssignmentSolverPlugin::releaseNode(XMLNode node) {
    node = XMLNode(); // drops this copy's share of the element
    return nullptr;
}
