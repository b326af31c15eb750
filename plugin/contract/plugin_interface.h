// SPDX-License-Identifier: LicenseRef-Koralith
// The interface a plug-in object offers to the host's plug-in loader.
#pragma once

#include "plugin/contract/xml_node.h"

#include <QtPlugin>

class ActionItem;

class KoralithPluginInterface {
public:
    virtual ~KoralithPluginInterface() = default;
    /// A new operator with default parameters for index, or null past the last one.
    virtual ActionItem *createAction(int index, int options) = 0;
    virtual void loaded() = 0;
    virtual double version() = 0;
    virtual qintptr capabilities() = 0;
    virtual qintptr globalSettings() = 0;
    virtual void *releaseNode(XMLNode node) = 0;
};

#define KoralithPluginInterface_iid "KoralithPluginInterface/1.0"
Q_DECLARE_INTERFACE(KoralithPluginInterface, KoralithPluginInterface_iid)
