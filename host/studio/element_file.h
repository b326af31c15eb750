// SPDX-License-Identifier: LicenseRef-Koralith
// An operator's parameter element in a file of its own: written as the graph file would hold it,
// read back into a new operator of the same kind.
#pragma once

#include <QString>
#include <QStringList>

class ActionItem;
class XMLNode;

/// Writes op's element (its saveXML) to path as UTF-8; false with *error when that fails.
bool saveElementFile(ActionItem &op, const QString &path, QString *error);

/// Reads the element of path; false with *error (one line) when the file cannot be read, is not
/// UTF-8 or not well-formed.
bool readElementFile(const QString &path, XMLNode *node, QString *error);

/// A new operator built from element through prototype's createFromXML; *warnings receives one
/// line for every attribute the operator did not ask for and every value it could not read (its
/// default was used). Null when the operator could not be built; the caller owns the result.
ActionItem *operatorFromElement(ActionItem &prototype, const XMLNode &element,
                                QStringList *warnings);
