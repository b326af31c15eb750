// SPDX-License-Identifier: LicenseRef-Koralith
// An operator's saved element, written from its parameter table.
#pragma once

#include "plugin/contract/action_item.h"
#include "plugin/frame/parameter_table.h"

#include <ostream>

/// Writes "\n</NAME>\n", the end of op's element, and releases the escaping tool's buffer.
void endOperatorElement(ActionItem &op, std::wostream &out);

/// Writes op's element: the host's opening with version, the parameters' attributes, ">\n", the
/// parameter lists as the content, then the end.
template <typename P>
void writeOperatorElement(ActionItem &op, std::wostream &out, const QString &indent, double version,
                          const ParameterTable<P> &table, const P &parameters) {
    op.saveAI(out, indent, version);
    table.writeAttributes(parameters, out);
    out << L">\n";
    table.writeContent(parameters, out);
    endOperatorElement(op, out);
}
