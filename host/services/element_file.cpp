// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/element_file.h"

#include "host/lib/conversion_watch.h"
#include "host/lib/utf8_text.h"
#include "host/services/csv_reader.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/xml_node.h"

#include <QFile>
#include <QSaveFile>

#include <cstring>
#include <sstream>

bool saveElementFile(ActionItem &op, const QString &path, QString *error) {
    std::wostringstream out;
    op.saveXML(out, QString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    file.write(QString::fromStdWString(out.str()).toUtf8());
    if (!file.commit()) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

XMLNode savedElement(ActionItem &op, QString *error) {
    std::wostringstream out;
    op.saveXML(out, QString());
    return XMLNode::parseString(QString::fromStdWString(out.str()), error);
}

QList<QPair<QString, QString>> attributesOf(const XMLNode &element) {
    QList<QPair<QString, QString>> attributes;
    for (int i = 0; i < element.nAttributes(); ++i)
        attributes.append({element.attributeName(i), element.attributeValue(i)});
    return attributes;
}

XMLNode composedElement(const QString &name, const QList<QPair<QString, QString>> &attributes,
                        const QStringList &list, QString *error) {
    ToXMLStringTool tool;
    std::wostringstream out;
    out << L'<' << name.toStdWString();
    for (const auto &attribute : attributes)
        out << L' ' << attribute.first.toStdWString() << L"='" << tool.toXML(attribute.second)
            << L'\'';
    out << L">\n";
    toXML(list, out);
    out << L"\n</" << name.toStdWString() << L">\n";
    return XMLNode::parseString(QString::fromStdWString(out.str()), error);
}

bool readElementFile(const QString &path, XMLNode *node, QString *error) {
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

ActionItem *operatorFromElement(ActionItem &prototype, const XMLNode &element,
                                ElementReading *reading) {
    ActionItem *op = nullptr;
    QVector<ConversionWatch::Unreadable> unreadable;
    {
        ConversionWatch watch;
        op = prototype.createFromXML(element, nullptr);
        unreadable = watch.unreadable();
    }
    if (!op)
        return nullptr;

    reading->askedNames = element.askedNames();
    for (int i = 0; i < element.nAttributes(); ++i) {
        const QString attribute = element.attributeName(i);
        if (!reading->askedNames.contains(attribute))
            reading->problems.append({attribute, element.attributeValue(i), QString(), -1});
        // The watch reports the very text pointers the node handed out.
        const QByteArray key = attribute.toUtf8();
        const char *text = element.getAttribute(key.constData());
        for (int order = 0; order < unreadable.size(); ++order) {
            const ConversionWatch::Unreadable &bad = unreadable[order];
            if (bad.text == text)
                reading->problems.append({attribute,
                                          textFromUtf8(bad.text, qsizetype(std::strlen(bad.text))),
                                          bad.expected, order});
        }
    }
    return op;
}
