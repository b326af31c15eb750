// SPDX-License-Identifier: LicenseRef-Koralith
#include "fuzz/operator_round_trip.h"

#include "plugin/contract/action_item.h"
#include "plugin/contract/xml_node.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

QString savedText(ActionItem &op) {
    std::wostringstream out;
    op.saveXML(out, QString());
    return QString::fromStdWString(out.str());
}

[[noreturn]] void finding(const char *what, const QString &detail) {
    std::fprintf(stderr, "%s:\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

} // namespace

int fuzzParameterRoundTrip(ActionItem &prototype, const std::uint8_t *data, std::size_t size) {
    QString error;
    const XMLNode node = XMLNode::parseString(
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)), &error);
    if (!error.isEmpty())
        return 0;
    std::unique_ptr<ActionItem> loaded(prototype.createFromXML(node, nullptr));
    if (!loaded)
        finding("no operator from a well-formed element", QString());
    const QString saved = savedText(*loaded);
    const XMLNode reread = XMLNode::parseString(saved, &error);
    if (!error.isEmpty())
        finding("the saved element does not read back", saved + QLatin1Char('\n') + error);
    std::unique_ptr<ActionItem> again(prototype.createFromXML(reread, nullptr));
    if (!again)
        finding("no operator from its own saved element", saved);
    const QString savedAgain = savedText(*again);
    if (savedAgain != saved)
        finding("saved, loaded and saved again, the element changed",
                saved + QLatin1String("\n---\n") + savedAgain);
    return 0;
}
