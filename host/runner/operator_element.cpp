// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/operator_element.h"

#include "host/lib/value_excerpt.h"
#include "host/services/element_file.h"
#include "plugin/contract/action_item.h"

#include <algorithm>
#include <memory>

// Prepares the element an operator is created from, and creates the operator only if its reading
// left no complaint. composeElement() lays the command line's parameters and list over a saved
// element. loadOperator() has the prototype read an element and judges the outcome by the record
// of that reading, ElementReading, which holds the names asked for and the problems met.
XMLNode composeElement(const QString &operatorName, const XMLNode &base,
                       const RunnerOptions &options, QString *error) {
    QList<QPair<QString, QString>> attributes = attributesOf(base);
    // A replaced attribute keeps its place, and the last of several equal names wins: saved A=1
    // with parameters A=2, B=3, B=4 gives A=2, B=4.
    for (const auto &parameter : options.parameters) {
        auto same = std::find_if(attributes.begin(), attributes.end(), [&](const auto &attribute) {
            return attribute.first == parameter.first;
        });
        if (same != attributes.end())
            same->second = parameter.second;
        else
            attributes.append(parameter);
    }
    // A list from the command line replaces the saved one whole, and only the first is used.
    const QStringList list
        = options.lists.isEmpty() ? base.stringList() : options.lists.first().second;
    return composedElement(operatorName, attributes, list, error);
}

ActionItem *loadOperator(ActionItem &prototype, const XMLNode &element,
                         const RunnerOptions &options, QString *error) {
    const QString name = QString::fromUtf8(prototype.getName());
    ElementReading reading;
    // Owned here so that the error returns below destroy the operator; release() hands it to the
    // caller at the end.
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
    // composeElement() passes on a list's values but not its name, so the name is checked here
    // against those the operator asked for.
    for (const auto &list : options.lists) {
        if (!reading.askedNames.contains(list.first))
            unknown.append(list.first);
    }
    if (!unknown.isEmpty()) {
        *error = QStringLiteral("%1 has no parameter %2; it knows: %3")
                     .arg(name, quotedNames(unknown), reading.askedNames.join(QLatin1String(", ")));
        return nullptr;
    }
    // The first value the operator could not read, in the order it read them.
    const ElementProblem *first = nullptr;
    // Picks the lowest readOrder, wherever it stands in the problems.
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
