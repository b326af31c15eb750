// SPDX-License-Identifier: LicenseRef-Koralith
// The stand-in host has no help browser: openHelp logs the page and remembers it.
#pragma once

#include <QString>

/// The page last passed to openHelp, as "pageId" or "pageId#anchor"; empty before the first.
QString lastHelpPage();
