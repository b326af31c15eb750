// SPDX-License-Identifier: LicenseRef-Koralith
// An operator's element as the host saves and loads it, for the tests of what the operators save.
#pragma once

#include "plugin/contract/action_item.h"
#include "plugin/contract/xml_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

/// The element op writes when the host saves it.
inline std::wstring saved(ActionItem &op) {
    std::wostringstream out;
    op.saveXML(out, QString());
    return out.str();
}

/// An Op made from the element xml, as the host loads a saved graph; xml that does not parse
/// fails the test.
template <typename Op> std::unique_ptr<Op> loaded(const QString &xml) {
    QString error;
    const XMLNode node = XMLNode::parseString(xml, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return std::make_unique<Op>(node, nullptr);
}

/// op saved and loaded again.
template <typename Op> std::unique_ptr<Op> reloaded(Op &op) {
    return loaded<Op>(QString::fromStdWString(saved(op)));
}

/// The attributes of element after opening (the host's "<Name version='V'"), up to the end of
/// the opening tag; an element that does not start with opening fails the test.
inline std::wstring attributesAfter(const std::wstring &element, const std::wstring &opening) {
    EXPECT_EQ(element.rfind(opening, 0), 0u) << QString::fromStdWString(element).toStdString();
    return element.substr(opening.size(), element.find(L">\n") - opening.size());
}
