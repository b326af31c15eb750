// SPDX-License-Identifier: LicenseRef-Koralith
// The element an operator is loaded from: a saved one, with the command line's parameters,
// and the checks that every parameter was understood.
#pragma once

#include "host/runner/command_line.h"
#include "plugin/contract/xml_node.h"

class ActionItem;

/// The element named operatorName: the attributes and list of base (which may be empty), then
/// the --set parameters (replacing attributes of the same name) and the --set-list list.
XMLNode composeElement(const QString &operatorName, const XMLNode &base,
                       const RunnerOptions &options, QString *error);

/// Creates the operator from element through prototype's createFromXML and checks that the
/// load asked for every attribute (and the list name of --set-list) and could read every value.
/// Null with *error when it did not; the caller owns the result.
ActionItem *loadOperator(ActionItem &prototype, const XMLNode &element,
                         const RunnerOptions &options, QString *error);
