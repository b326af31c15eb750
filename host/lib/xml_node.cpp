// SPDX-License-Identifier: LicenseRef-Koralith
// Operator elements parsed with QXmlStreamReader, attribute conversions and escaping.
#include "plugin/contract/xml_node.h"

#include "host/lib/conversion_watch.h"
#include "host/lib/number_text.h"
#include "host/lib/utf8_text.h"

#include <QXmlStreamReader>

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The element that carries a string list, and the element of each entry.
const QString kListElement = QStringLiteral("StringList");
const QString kEntryElement = QStringLiteral("s");

thread_local ConversionWatch *t_watch = nullptr;

// Characters that XML 1.0 cannot carry at all, not even as references.
bool representable(char32_t c) {
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    // Where wchar_t is 16 bits wide, surrogate halves are the two parts of one character.
    const bool loneSurrogate = sizeof(wchar_t) > 2 && c >= 0xd800 && c <= 0xdfff;
    return !loneSurrogate && c != 0xfffe && c != 0xffff && c <= 0x10ffff;
}

// Escaped for attribute values and element text alike. Tabs and line breaks become references,
// since a parser would otherwise normalise them to blanks inside attribute values.
void appendEscaped(std::wstring &out, const QString &text) {
    for (wchar_t c : text.toStdWString()) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\t':
            out += L"&#9;";
            break;
        case L'\n':
            out += L"&#10;";
            break;
        case L'\r':
            out += L"&#13;";
            break;
        default:
            if (representable(char32_t(c)))
                out += c;
            break;
        }
    }
}

// The first character XML 1.0 does not allow in a document, as "line L, column C: ...", or
// empty. QXmlStreamReader lets a NUL through, and a value holding one would reach an operator
// cut at it.
QString forbiddenCharacter(const QString &xml) {
    qsizetype line = 1;
    qsizetype column = 1;
    for (qsizetype i = 0; i < xml.size(); ++i, ++column) {
        const char16_t c = xml[i].unicode();
        bool allowed = c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r';
        if (QChar::isHighSurrogate(c) && i + 1 < xml.size() && xml[i + 1].isLowSurrogate())
            ++i;
        else if (QChar::isSurrogate(c) || c == 0xfffe || c == 0xffff)
            allowed = false;
        if (!allowed)
            return QStringLiteral("line %1, column %2: the character U+%3 is not allowed in XML")
                .arg(line)
                .arg(column)
                .arg(uint(c), 4, 16, QLatin1Char('0'));
        if (c == u'\n') {
            ++line;
            column = 0;
        }
    }
    return QString();
}

QString positioned(const QXmlStreamReader &reader, const QString &message) {
    return QStringLiteral("line %1, column %2: %3")
        .arg(reader.lineNumber())
        .arg(reader.columnNumber())
        .arg(message);
}

} // namespace

struct XMLNode::Data {
    QString name;
    std::vector<std::pair<QString, QByteArray>> attributes; // values in UTF-8
    QStringList list;
    bool hasList = false;

    mutable std::mutex askedMutex;
    mutable QStringList asked;
};

XMLNode::XMLNode() : d(std::make_shared<Data>()) {}

XMLNode XMLNode::emptyNode() { return XMLNode(); }

XMLNode XMLNode::parseString(const QString &xml, QString *error) {
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return XMLNode();
    };
    const QString forbidden = forbiddenCharacter(xml);
    if (!forbidden.isEmpty())
        return fail(forbidden);
    QXmlStreamReader reader(xml);
    XMLNode node;
    Data &data = *node.d;
    bool inRoot = false;
    bool rootDone = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid)
            break;
        if (token == QXmlStreamReader::StartElement) {
            if (rootDone)
                return fail(positioned(reader, QStringLiteral("more than one element")));
            if (!inRoot) {
                inRoot = true;
                data.name = reader.qualifiedName().toString();
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    data.attributes.emplace_back(attribute.qualifiedName().toString(),
                                                 attribute.value().toString().toUtf8());
                continue;
            }
            if (reader.qualifiedName() != kListElement || data.hasList)
                return fail(positioned(reader, QStringLiteral("unexpected element <%1> in <%2>")
                                                   .arg(reader.qualifiedName(), data.name)));
            data.hasList = true;
            while (reader.readNextStartElement()) {
                if (reader.qualifiedName() != kEntryElement)
                    return fail(positioned(reader, QStringLiteral("unexpected element <%1> in <%2>")
                                                       .arg(reader.qualifiedName(), kListElement)));
                data.list.append(reader.readElementText());
                if (reader.hasError())
                    break;
            }
            if (reader.hasError())
                break;
        } else if (token == QXmlStreamReader::EndElement) {
            inRoot = false;
            rootDone = true;
        } else if (token == QXmlStreamReader::Characters && !reader.isWhitespace()) {
            return fail(positioned(
                reader,
                QStringLiteral("unexpected text \"%1\"").arg(reader.text().toString().trimmed())));
        }
    }
    if (reader.hasError())
        return fail(positioned(reader, reader.errorString()));
    if (!rootDone)
        return fail(QStringLiteral("no element found"));
    if (error)
        error->clear();
    return node;
}

bool XMLNode::isEmpty() const { return d->name.isEmpty() && d->attributes.empty() && !d->hasList; }

QString XMLNode::getName() const { return d->name; }

const char *XMLNode::getAttribute(const char *name, int *index) const {
    if (index)
        *index = -1;
    if (!name)
        return nullptr;
    const QString key = textFromUtf8(name, qsizetype(std::strlen(name)));
    noteAskedName(key);
    for (std::size_t i = 0; i < d->attributes.size(); ++i) {
        if (d->attributes[i].first == key) {
            if (index)
                *index = int(i);
            return d->attributes[i].second.constData();
        }
    }
    return nullptr;
}

int XMLNode::nAttributes() const { return int(d->attributes.size()); }

QString XMLNode::attributeName(int i) const {
    return i >= 0 && i < nAttributes() ? d->attributes[std::size_t(i)].first : QString();
}

QString XMLNode::attributeValue(int i) const {
    if (i < 0 || i >= nAttributes())
        return QString();
    const QByteArray &value = d->attributes[std::size_t(i)].second;
    return textFromUtf8(value.constData(), value.size());
}

QStringList XMLNode::stringList() const { return d->list; }

bool XMLNode::hasStringList() const { return d->hasList; }

QStringList XMLNode::askedNames() const {
    std::lock_guard<std::mutex> lock(d->askedMutex);
    return d->asked;
}

void XMLNode::noteAskedName(const QString &name) const {
    std::lock_guard<std::mutex> lock(d->askedMutex);
    if (!d->asked.contains(name))
        d->asked.append(name);
}

ConversionWatch::ConversionWatch() : m_outer(t_watch) { t_watch = this; }

ConversionWatch::~ConversionWatch() { t_watch = m_outer; }

void ConversionWatch::note(const char *text, const char *expected) {
    if (t_watch)
        t_watch->m_unreadable.append({text, QString::fromLatin1(expected)});
}

QString xmltoa(const char *text, const QString &defaultValue) {
    return text ? textFromUtf8(text, qsizetype(std::strlen(text))) : defaultValue;
}

int xmltoi(const char *text, int defaultValue) {
    if (!text)
        return defaultValue;
    int value = 0;
    if (parseInteger(text, std::strlen(text), &value))
        return value;
    ConversionWatch::note(text, "an integer");
    return defaultValue;
}

double xmltof(const char *text, double defaultValue) {
    if (!text)
        return defaultValue;
    double value = 0;
    if (parseFiniteNumber(text, std::strlen(text), &value))
        return value;
    ConversionWatch::note(text, "a number");
    return defaultValue;
}

int xmltob(const char *text, int defaultValue) {
    if (!text)
        return defaultValue;
    const QString word = textFromUtf8(text, qsizetype(std::strlen(text))).trimmed();
    if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return 1;
    if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return 0;
    int value = 0;
    if (parseInteger(text, std::strlen(text), &value))
        return value;
    ConversionWatch::note(text, "a boolean");
    return defaultValue;
}

void toXML(const QStringList &list, std::wostream &out) {
    if (list.isEmpty())
        return;
    std::wstring text = L"<StringList>";
    for (const QString &entry : list) {
        text += L"<s>";
        appendEscaped(text, entry);
        text += L"</s>";
    }
    text += L"</StringList>";
    out << text;
}

QStringList fromXMLSL(const XMLNode &node, const char *listName) {
    if (listName)
        node.noteAskedName(textFromUtf8(listName, qsizetype(std::strlen(listName))));
    return node.stringList();
}

ToXMLStringTool::ToXMLStringTool() = default;

ToXMLStringTool::~ToXMLStringTool() = default;

const wchar_t *ToXMLStringTool::toXML(const QString &text) {
    m_buffer.clear();
    appendEscaped(m_buffer, text);
    return m_buffer.c_str();
}

void ToXMLStringTool::freeBuffer() { std::wstring().swap(m_buffer); }
