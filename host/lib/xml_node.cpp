// SPDX-License-Identifier: LicenseRef-Koralith
// Operator elements parsed with QXmlStreamReader, attribute conversions and escaping.
#include "plugin/contract/xml_node.h"

#include "host/lib/conversion_watch.h"
#include "host/lib/number_text.h"
#include "host/lib/utf8_text.h"
#include "host/lib/value_excerpt.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The element that carries a string list, and the element of each entry.
const QString kListElement = QStringLiteral("StringList");
const QString kEntryElement = QStringLiteral("s");

// What an element may hold: an operator has a few dozen parameters, and a value a few lines.
constexpr int kMaxAttributes = 10000;
// 16 << 20 is 16,777,216 bytes of UTF-8, not characters. The messages of startTagProblem and
// readList spell it as 16 MiB, so they change with it.
constexpr qsizetype kMaxValueBytes = qsizetype(16) << 20;

// The innermost watch alive on this thread, or null. Each ConversionWatch remembers the one before
// it, so the watches of a thread form a stack, and one thread's conversions do not reach another's
// watch.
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
    // Goes over wide characters: where wchar_t has 32 bits, a surrogate pair arrives as one
    // character and passes representable whole, for example U+1F600 as 0x1f600.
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
            // A character XML cannot hold is left out without a sign. The output stays parseable,
            // but the text read back may be shorter: a, U+0001, b comes out as ab.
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
    // column moves with i here, but the extra ++i for a surrogate pair below does not move it, so
    // a pair counts as one column.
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

bool isXmlSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Whether the UTF-8 form of text[from, to) takes more than kMaxValueBytes; UTF-8 takes at least
// a byte for each UTF-16 unit and at most three.
bool longerThanAValueMayBe(const QString &text, qsizetype from, qsizetype to) {
    const qsizetype units = to - from;
    if (units > kMaxValueBytes)
        return true;
    // Both bounds spare the conversion: more than 16,777,216 units is too long at one byte each,
    // and up to 5,592,405 units fit even at three bytes each (16,777,215). Only a length in
    // between is converted and counted.
    if (units * 3 <= kMaxValueBytes)
        return false;
    return QStringView(text).mid(from, units).toUtf8().size() > kMaxValueBytes;
}

QString placed(const QString &xml, qsizetype at, const QString &message) {
    const QStringView before = QStringView(xml).left(at);
    const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
    return QStringLiteral("line %1, column %2: %3")
        .arg(before.count(u'\n') + 1)
        .arg(at - lineStart + 1)
        .arg(message);
}

// Reads the root element's start tag ahead of the parser, for what must be refused before it
// runs: the reader compares each attribute with every one before it (an element of 100,000
// attributes takes minutes), holds a value several times over, and expands the entities a
// document type declares. Empty when nothing is wrong, or when the tag is one the parser will
// refuse anyway.
QString startTagProblem(const QString &xml) {
    const qsizetype size = xml.size();
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < size && isXmlSpace(xml[i]))
            ++i;
    };
    const auto at
        = [&](const char *text) { return QStringView(xml).mid(i).startsWith(QLatin1String(text)); };
    const auto skipPast = [&](const char *end) {
        const qsizetype found = xml.indexOf(QLatin1String(end), i);
        i = found < 0 ? size : found + qsizetype(std::strlen(end));
        return found >= 0;
    };
    // A byte order mark kept by the decoding may stand before the declaration. Without this step
    // the text would not begin with '<' here, and the scan would end with nothing checked.
    if (i < size && xml[i] == QChar(0xfeff))
        ++i;
    while (true) { // the declaration, comments and processing instructions before the root
        skipSpace();
        if (at("<!DOCTYPE"))
            return placed(xml, i, QStringLiteral("a document type declaration is not allowed"));
        if (at("<?")) {
            if (!skipPast("?>"))
                return QString();
        } else if (at("<!--")) {
            if (!skipPast("-->"))
                return QString();
        } else {
            break;
        }
    }
    if (!at("<"))
        return QString();
    ++i;
    while (i < size && !isXmlSpace(xml[i]) && xml[i] != u'/' && xml[i] != u'>')
        ++i;
    int attributes = 0;
    // Each round takes one attribute: name, '=', quoted value. Another shape ends the scan with an
    // empty result, and the parser is left to judge it.
    while (true) {
        skipSpace();
        const qsizetype nameStart = i;
        while (i < size && !isXmlSpace(xml[i]) && xml[i] != u'=' && xml[i] != u'/'
               && xml[i] != u'>')
            ++i;
        if (i == nameStart)
            return QString(); // the tag's end, or something the parser will name
        const qsizetype nameEnd = i;
        skipSpace();
        if (i >= size || xml[i] != u'=')
            return QString();
        ++i;
        skipSpace();
        if (i >= size || (xml[i] != u'\'' && xml[i] != u'"'))
            return QString();
        // Jumping to the matching quote keeps a '>', a '/' or the other kind of quote inside a
        // value from ending the tag: a='x>y' is one value.
        const qsizetype close = xml.indexOf(xml[i], i + 1);
        if (close < 0)
            return QString();
        // Counted before the value is measured. The 10,001st attribute is the first to be refused,
        // and the message points at its name.
        if (++attributes > kMaxAttributes)
            return placed(
                xml, nameStart,
                QStringLiteral("an element holds at most %1 attributes").arg(kMaxAttributes));
        // What is measured is the raw text between the quotes, with its references not yet
        // expanded: &amp; counts as five bytes here.
        if (longerThanAValueMayBe(xml, i + 1, close))
            return placed(xml, nameStart,
                          QStringLiteral("the value of attribute '%1' is larger than 16 MiB")
                              .arg(valueExcerpt(xml.mid(nameStart, nameEnd - nameStart))));
        i = close + 1;
    }
}

QString unexpectedElement(const QXmlStreamReader &reader, const QString &parent) {
    return positioned(
        reader, QStringLiteral("unexpected element <%1> in <%2>")
                    .arg(valueExcerpt(reader.qualifiedName().toString()), valueExcerpt(parent)));
}

QString unexpectedText(const QXmlStreamReader &reader) {
    return positioned(reader, QStringLiteral("unexpected text \"%1\"")
                                  .arg(valueExcerpt(reader.text().toString().trimmed())));
}

// The entries of the <StringList> the reader has just entered, up to its end; what is wrong with
// them, or empty (the reader's own errors are left to it).
QString readList(QXmlStreamReader &reader, QStringList *entries) {
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // readElementText below consumes each </s>, so an end tag seen in this loop is that of the
        // list itself, and the entries are complete.
        if (token == QXmlStreamReader::EndElement)
            return QString();
        if (token == QXmlStreamReader::Characters && !reader.isWhitespace())
            return unexpectedText(reader);
        if (token != QXmlStreamReader::StartElement)
            continue; // comments, processing instructions, blanks
        if (reader.qualifiedName() != kEntryElement)
            return unexpectedElement(reader, kListElement);
        // By default readElementText takes an element inside the entry as an error. The empty
        // return below then does not mean success: parseString tests hasError right after the
        // call.
        const QString entry = reader.readElementText();
        if (reader.hasError())
            return QString();
        if (entry.size() > kMaxValueBytes || entry.toUtf8().size() > kMaxValueBytes)
            return positioned(reader, QStringLiteral("a list entry is larger than 16 MiB"));
        entries->append(entry);
    }
    return QString();
}

} // namespace

// The state behind an XMLNode. parseString fills the fields down to hasList before it hands the
// node out, and the accessors only read them. The asked fields grow while the node is being read,
// so they have a lock.
struct XMLNode::Data {
    QString name;
    std::vector<std::pair<QString, QByteArray>> attributes; // values in UTF-8
    QHash<QString, int> attributeIndex;                     // where each name is in attributes
    QStringList list;
    // Tells an empty <StringList/> from no list at all, and lets parseString refuse a second one.
    bool hasList = false;

    mutable std::mutex askedMutex;
    mutable QStringList asked;
    mutable QSet<QString> askedSet;
};

XMLNode::XMLNode() : d(std::make_shared<Data>()) {}

XMLNode XMLNode::emptyNode() { return XMLNode(); }

XMLNode XMLNode::parseString(const QString &xml, QString *error) {
    // Each failure in parseString returns through here, so a caller gets an empty node and not a
    // half-filled one. error may be null.
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return XMLNode();
    };
    const QString forbidden = forbiddenCharacter(xml);
    if (!forbidden.isEmpty())
        return fail(forbidden);
    const QString tooMuch = startTagProblem(xml);
    if (!tooMuch.isEmpty())
        return fail(tooMuch);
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
                for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                    // The size before the append is the place the pair is about to get, 0 for the
                    // first. No earlier entry is overwritten, because the reader refuses an
                    // element that repeats an attribute.
                    data.attributeIndex.insert(attribute.qualifiedName().toString(),
                                               int(data.attributes.size()));
                    data.attributes.emplace_back(attribute.qualifiedName().toString(),
                                                 attribute.value().toString().toUtf8());
                }
                continue;
            }
            if (reader.qualifiedName() != kListElement || data.hasList)
                return fail(unexpectedElement(reader, data.name));
            data.hasList = true;
            const QString problem = readList(reader, &data.list);
            if (!problem.isEmpty())
                return fail(problem);
            if (reader.hasError())
                break;
        } else if (token == QXmlStreamReader::EndElement) {
            // Only the root's end tag arrives here, since readList consumes that of <StringList>.
            inRoot = false;
            rootDone = true;
        } else if (token == QXmlStreamReader::Characters && !reader.isWhitespace()) {
            return fail(unexpectedText(reader));
        } else if (token == QXmlStreamReader::DTD) {
            return fail(
                positioned(reader, QStringLiteral("a document type declaration is not allowed")));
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
    // Set before the tests, so that a null or unknown name leaves -1 and not an index from an
    // earlier call.
    if (index)
        *index = -1;
    if (!name)
        return nullptr;
    const QString key = textFromUtf8(name, qsizetype(std::strlen(name)));
    // Noted before the lookup, so askedNames also holds names the element lacks.
    noteAskedName(key);
    const auto found = d->attributeIndex.constFind(key);
    if (found == d->attributeIndex.constEnd())
        return nullptr;
    if (index)
        *index = found.value();
    // Points into the node's own data: a NUL-terminated UTF-8 string that lasts only as long as
    // that data does.
    return d->attributes[std::size_t(found.value())].second.constData();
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
    if (!d->askedSet.contains(name)) {
        d->askedSet.insert(name);
        d->asked.append(name);
    }
}

// Puts this watch on top of the thread's stack, and the destructor takes it off. Watches must
// therefore end in the reverse order of their start, on the thread that made them, or t_watch
// would point at a dead one.
ConversionWatch::ConversionWatch() : m_outer(t_watch) { t_watch = this; }

ConversionWatch::~ConversionWatch() { t_watch = m_outer; }

void ConversionWatch::note(const char *text, const char *expected) {
    // Only the innermost watch takes the note; an outer one does not hear of it. With no watch on
    // the thread the note is dropped.
    if (t_watch)
        t_watch->m_unreadable.append({text, QString::fromLatin1(expected)});
}

QString xmltoa(const char *text, const QString &defaultValue) {
    // Null, which getAttribute returns for a missing name, takes the default. An empty text is a
    // value and stays empty.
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
    // A readable integer comes back as it is, not reduced to 0 or 1: "2" gives 2, so a caller that
    // compares with 1 would miss it.
    if (parseInteger(text, std::strlen(text), &value))
        return value;
    ConversionWatch::note(text, "a boolean");
    return defaultValue;
}

void toXML(const QStringList &list, std::wostream &out) {
    // An empty list writes nothing, so an element read back then has hasStringList false and not
    // an empty list.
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
    // The name does not choose a list, since an element holds one at most. It is only noted, so
    // that askedNames includes it.
    if (listName)
        node.noteAskedName(textFromUtf8(listName, qsizetype(std::strlen(listName))));
    return node.stringList();
}

ToXMLStringTool::ToXMLStringTool() = default;

ToXMLStringTool::~ToXMLStringTool() = default;

const wchar_t *ToXMLStringTool::toXML(const QString &text) {
    m_buffer.clear();
    appendEscaped(m_buffer, text);
    // The pointer leads into m_buffer and is good until the next toXML or freeBuffer on this tool,
    // or the tool's end. Use or copy one result before asking for the next.
    return m_buffer.c_str();
}

// Swapping with a temporary gives the memory back, where clear would usually keep the capacity.
void ToXMLStringTool::freeBuffer() { std::wstring().swap(m_buffer); }
