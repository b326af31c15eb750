// SPDX-License-Identifier: LicenseRef-Koralith
#include "operator_element.h"

#include "action_item.h"
#include "conversion_watch.h"
#include "csv_reader.h"

#include <QFile>

#include <sstream>

bool readElementFile(const QString &path, XMLNode *node, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot open: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3); // a byte order mark is no character of the document
    if (!isValidUtf8(bytes.constData(), std::size_t(bytes.size()))) {
        *error = QStringLiteral("%1: not UTF-8 text").arg(path);
        return false;
    }
    QString why;
    *node = XMLNode::parseString(QString::fromUtf8(bytes), &why);
    if (!why.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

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
    ActionItem *op = nullptr;
    QVector<ConversionWatch::Unreadable> unreadable;
    {
        ConversionWatch watch;
        op = prototype.createFromXML(element, nullptr);
        unreadable = watch.unreadable();
    }
    if (!op) {
        *error = QStringLiteral("%1 could not be created from its element").arg(name);
        return nullptr;
    }

    const QStringList known = element.askedNames();
    QStringList unknown;
    for (int i = 0; i < element.nAttributes(); ++i) {
        if (!known.contains(element.attributeName(i)))
            unknown.append(element.attributeName(i));
    }
    for (const auto &list : options.lists) {
        if (!known.contains(list.first))
            unknown.append(list.first);
    }
    if (!unknown.isEmpty()) {
        delete op;
        *error = QStringLiteral("%1 has no parameter %2; it knows: %3")
                     .arg(name, QLatin1Char('\'') + unknown.join(QLatin1String("', '"))
                                    + QLatin1Char('\''),
                          known.join(QLatin1String(", ")));
        return nullptr;
    }
    for (const ConversionWatch::Unreadable &bad : unreadable) {
        for (int i = 0; i < element.nAttributes(); ++i) {
            const QByteArray attribute = element.attributeName(i).toUtf8();
            if (element.getAttribute(attribute.constData()) == bad.text) {
                delete op;
                *error = QStringLiteral("%1: the value '%2' of %3 is not %4")
                             .arg(name, QString::fromUtf8(bad.text),
                                  QString::fromUtf8(attribute), bad.expected);
                return nullptr;
            }
        }
    }
    return op;
}
