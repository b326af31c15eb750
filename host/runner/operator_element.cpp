// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/operator_element.h"

#include "host/services/element_file.h"

#include <algorithm>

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
    QStringList listNames;
    for (const auto &list : options.lists)
        listNames.append(list.first);
    return understoodOperatorFromElement(prototype, element, listNames, error);
}
