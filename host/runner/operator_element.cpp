// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/operator_element.h"

#include "host/lib/value_excerpt.h"
#include "host/services/element_file.h"
#include "host/services/run_log_context.h"
#include "plugin/contract/action_item.h"

#include <algorithm>
#include <memory>

namespace {

// " (the closest is 'nAds')" for a likely slip, by the rule a missing column's message follows;
// with several unknown names each is named ("the closest to 'nads' is 'nAds'"), as far as the
// message lists them.
QString closestNames(const QStringList &unknown, const QStringList &known) {
    constexpr qsizetype kNamed = 20; // as quotedNames
    QStringList notes;
    for (const QString &name : unknown.mid(0, kNamed)) {
        const QString closest = closestName(name, known);
        if (closest.isEmpty())
            continue;
        notes << (unknown.size() == 1 ? QStringLiteral("the closest is '%1'").arg(closest)
                                      : QStringLiteral("the closest to '%1' is '%2'")
                                            .arg(valueExcerpt(name), closest));
    }
    return notes.isEmpty()
               ? QString()
               : QStringLiteral(" (") + notes.join(QLatin1String("; ")) + QLatin1Char(')');
}

} // namespace

XMLNode composeElement(const QString &operatorName, const XMLNode &base,
                       const RunnerOptions &options, QString *error) {
    QList<QPair<QString, QString>> attributes = attributesOf(base);
    for (const auto &parameter : options.parameters) {
        auto same = std::find_if(attributes.begin(), attributes.end(), [&](const auto &attribute) {
            return attribute.first == parameter.first;
        });
        if (same != attributes.end())
            same->second = parameter.second;
        else
            attributes.append(parameter);
    }
    const QStringList list
        = options.lists.isEmpty() ? base.stringList() : options.lists.first().second;
    return composedElement(operatorName, attributes, list, error);
}

ActionItem *loadOperator(ActionItem &prototype, const XMLNode &element,
                         const RunnerOptions &options, QString *error) {
    const QString name = QString::fromUtf8(prototype.getName());
    ElementReading reading;
    std::unique_ptr<ActionItem> op(operatorFromElement(prototype, element, &reading));
    if (!op) {
        *error = QStringLiteral("%1 could not be created from its element").arg(name);
        return nullptr;
    }

    QStringList unknown;
    for (const ElementProblem &problem : reading.problems) {
        if (problem.unknownAttribute())
            unknown.append(problem.attribute);
    }
    for (const auto &list : options.lists) {
        if (!reading.askedNames.contains(list.first))
            unknown.append(list.first);
    }
    if (!unknown.isEmpty()) {
        *error = QStringLiteral("%1 has no parameter %2%3; it knows: %4")
                     .arg(name, quotedNames(unknown), closestNames(unknown, reading.askedNames),
                          reading.askedNames.join(QLatin1String(", ")));
        return nullptr;
    }
    // The first value the operator could not read, in the order it read them.
    const ElementProblem *first = nullptr;
    for (const ElementProblem &problem : reading.problems) {
        if (!problem.unknownAttribute() && (!first || problem.readOrder < first->readOrder))
            first = &problem;
    }
    if (first) {
        *error = QStringLiteral("%1: the value '%2' of %3 is not %4")
                     .arg(name, valueExcerpt(first->value), valueExcerpt(first->attribute),
                          first->expected);
        return nullptr;
    }
    return op.release();
}
