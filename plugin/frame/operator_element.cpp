// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/operator_element.h"

#include "plugin/frame/xml_escaper.h"

// Closes the element under the operator's name, widening it character by character, which suits
// plain ASCII names.
void endOperatorElement(ActionItem &op, std::wostream &out) {
    out << L"\n</";
    for (const char *c = op.getName(); *c; ++c)
        out << wchar_t(*c);
    out << L">\n";
    xmlEscaper().freeBuffer();
}
