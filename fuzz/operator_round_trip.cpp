// SPDX-License-Identifier: LicenseRef-Koralith
#include "fuzz/operator_round_trip.h"

#include "plugin/contract/action_item.h"
#include "plugin/contract/xml_node.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// Takes arbitrary bytes through parse, load, save, and then the same again on the saved text.
// Input that does not parse ends the run quietly, while any later failure goes to finding, which
// prints the texts involved and aborts.
QString savedText(ActionItem &op) {
    std::wostringstream out;
    op.saveXML(out, QString());
    return QString::fromStdWString(out.str());
}

[[noreturn]] void finding(const char *what, const QString &detail) {
    std::fprintf(stderr, "%s:\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

QString resaved(ActionItem &prototype, const QString &saved) {
    QString error;
    const XMLNode reread = XMLNode::parseString(saved, &error);
    if (!error.isEmpty())
        finding("the saved element does not read back", saved + QLatin1Char('\n') + error);
    std::unique_ptr<ActionItem> again(prototype.createFromXML(reread, nullptr));
    if (!again)
        finding("no operator from its own saved element", saved);
    return savedText(*again);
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
    // Reals are saved with six significant digits, so the first save may round a value onto
    // its default, which the second then leaves out. From the first saved element on, loading
    // and saving must change nothing.
    const QString saved = resaved(prototype, savedText(*loaded));
    const QString savedAgain = resaved(prototype, saved);
    if (savedAgain != saved)
        finding("saved, loaded and saved again, the element changed",
                saved + QLatin1String("\n---\n") + savedAgain);
    return 0;
}
