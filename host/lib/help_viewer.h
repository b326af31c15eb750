// SPDX-License-Identifier: LicenseRef-Koralith
// The host's help service: pages are text resources that the plug-in module ships, and a host
// may show them where it likes; without a viewer openHelp logs the page it was asked for.
#pragma once

#include <QString>

#include <functional>

/// Shows the page with that identifier (anchor may be empty).
using HelpViewer = std::function<void(const QString &pageId, const QString &anchor)>;

/// Installs viewer for openHelp and returns the one it replaces; an empty viewer restores the
/// default, which logs "Help page: pageId".
HelpViewer installHelpViewer(HelpViewer viewer);

/// The page last passed to openHelp, as "pageId" or "pageId#anchor"; empty before the first.
QString lastHelpPage();

/// The text of the page pageId, the UTF-8 resource :/help/pageId.txt of a loaded module; a null
/// QString when no module ships it.
QString helpPageText(const QString &pageId);
