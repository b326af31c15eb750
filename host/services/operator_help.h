// SPDX-License-Identifier: LicenseRef-Koralith
// An operator's help page as text: the page it opens through the help service, read from the
// resources its module ships.
#pragma once

#include <QString>

class ActionItem;

/// The text of the help page op names in showHelp; a null QString with *error (one line) when
/// it names none or its module does not ship that page.
QString operatorHelpText(ActionItem &op, QString *error);
