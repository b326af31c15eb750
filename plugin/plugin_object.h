// SPDX-License-Identifier: LicenseRef-Koralith
// The plug-in object the host's loader creates once and asks for operators.
#pragma once

#include "plugin/contract/plugin_interface.h"

#include <QObject>

class MyKoralithAssignmentSolverPlugin : public QObject, public KoralithPluginInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KoralithPluginInterface_iid)
    Q_INTERFACES(KoralithPluginInterface)

public:
    ActionItem *createAction(int index, int options) override;
    void loaded() override;
    double version() override;
    qintptr capabilities() override;
    qintptr globalSettings() override;
    void *releaseNode(XMLNode node) override;
};
