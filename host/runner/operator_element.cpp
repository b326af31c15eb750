// SPDX-License-Identifier: LicenseRef-Koralith
#include "operator_element.h"

#include "action_item.h"
#include "element_file.h"

#include <memory>
#include <sstream>

XMLNode composeElement(const QString &operatorName, const XMLNode &base,
                       const RunnerOptions &options, QString *error)
{
    QList<QPair<QString, QString>> attributes;
    for (int i = 0; i < base.nAttributes(); ++i)
        attributes.append({base.attributeName(i), base.attributeValue(i)});
    for (const auto &[name, value] : options.parameters) {
        auto same = std::find_if(attributes.begin(), attributes.end(),
                                 [&](const auto &attribute) { return attribute.first == name; });
        if (same != attributes.end())
            same->second = value;
        else
            attributes.append({name, value});
    }
    const QStringList list = options.lists.isEmpty() ? base.stringList()
                                                     : options.lists.first().second;

    // Written and parsed again like any saved element, so the load sees exactly what the host's
    // load path would.
    ToXMLStringTool tool;
    std::wostringstream out;
    out << L'<' << operatorName.toStdWString();
    for (const auto &[name, value] : attributes)
        out << L' ' << name.toStdWString() << L"='" << tool.toXML(value) << L'\'';
    out << L">\n";
    toXML(list, out);
    out << L"\n</" << operatorName.toStdWString() << L">\n";
    return XMLNode::parseString(QString::fromStdWString(out.str()), error);
}

ActionItem *loadOperator(ActionItem &prototype, const XMLNode &element,
                         const RunnerOptions &options, QString *error)
{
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
        *error = QStringLiteral("%1 has no parameter %2; it knows: %3")
                     .arg(name, QLatin1Char('\'') + unknown.join(QLatin1String("', '"))
                                    + QLatin1Char('\''),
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
                     .arg(name, first->value, first->attribute, first->expected);
        return nullptr;
    }
    return op.release();
}
