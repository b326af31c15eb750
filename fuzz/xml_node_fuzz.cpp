// SPDX-License-Identifier: LicenseRef-Koralith
// Fuzzes operator elements: parsing, the attribute conversions, and writing an element back
// (what the runner does with every element it loads).
#include "host/services/element_file.h"
#include "plugin/contract/xml_node.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const XMLNode node = XMLNode::parseString(text, &error);
    if (!error.isEmpty())
        return 0;
    for (int i = 0; i < node.nAttributes(); ++i) {
        const QByteArray name = node.attributeName(i).toUtf8();
        const char *value = node.getAttribute(name.constData());
        if (!value) { // every attribute listed can be looked up
            std::fprintf(stderr, "attribute %d '%s' not found\n", i, name.constData());
            std::abort();
        }
        xmltoa(value, QString());
        xmltoi(value, 0);
        xmltof(value, 0.0);
        xmltob(value, 0);
    }
    fromXMLSL(node, "list");

    const XMLNode again
        = composedElement(node.getName(), attributesOf(node), node.stringList(), &error);
    if (!error.isEmpty() || again.getName() != node.getName()
        || attributesOf(again) != attributesOf(node) || again.stringList() != node.stringList()) {
        std::fprintf(stderr, "the element does not read back as itself: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
