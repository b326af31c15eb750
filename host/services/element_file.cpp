// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/element_file.h"

#include "host/lib/conversion_watch.h"
#include "host/lib/utf8_text.h"
#include "host/lib/value_excerpt.h"
#include "host/services/csv_reader.h"
#include "host/services/run_log_context.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/xml_node.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>

namespace {

// 67,108,864 bytes. A file of exactly this size is still accepted, since the checks in
// readElementFile refuse only what is larger.
constexpr qint64 kMaxElementFileBytes = qint64(64) << 20;

// The encoding an XML declaration at the start of bytes names, or empty.
QString declaredEncoding(const QByteArray &bytes) {
    // The back-reference \1 makes the closing quote match the opening one, so the encoding's name
    // is the second capture. Static, so the pattern is built once.
    static const QRegularExpression declaration(
        QStringLiteral(R"(^<\?xml\s[^>]*?\bencoding\s*=\s*(['"])([^'"]*)\1)"));
    // The search is confined to what precedes the first "?>", so an encoding='...' further down in
    // the document is not taken for the declaration's.
    const qsizetype end = bytes.indexOf("?>");
    if (!bytes.startsWith("<?xml") || end < 0)
        return QString();
    // Latin-1 turns each byte into one character and cannot fail, which suits text whose encoding
    // is still unknown. Without a match the capture is empty, the same answer as for no
    // declaration.
    return declaration.match(QString::fromLatin1(bytes.left(end))).captured(2);
}

// The text of an element file's bytes, in the encoding its declaration names: UTF-8 unless it
// names ISO-8859-1 (or US-ASCII, which UTF-8 reads). Empty, or why the text cannot be read.
QString decodeElementFile(QByteArray &bytes, QString *text) {
    const bool marked = bytes.startsWith("\xef\xbb\xbf");
    if (marked)
        bytes.remove(0, 3); // a byte order mark is no character of the document
    // Must follow the removal of the mark: declaredEncoding accepts "<?xml" only at the very first
    // byte.
    const QString encoding = declaredEncoding(bytes);
    const auto named = [&](std::initializer_list<const char *> names) {
        for (const char *name : names) {
            if (encoding.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    // A UTF-8 mark contradicts a Latin-1 declaration, so that pair is refused rather than resolved
    // in favour of either.
    if (named({"ISO-8859-1", "ISO_8859-1", "latin1", "l1"})) {
        if (marked)
            return QStringLiteral("starts with a UTF-8 byte order mark but declares the encoding "
                                  "'%1'")
                .arg(encoding);
        *text = QString::fromLatin1(bytes);
        return QString();
    }
    if (!encoding.isEmpty() && !named({"UTF-8", "US-ASCII", "ASCII"}))
        return QStringLiteral("declares the encoding '%1'; an element file is read in UTF-8 or "
                              "ISO-8859-1")
            .arg(valueExcerpt(encoding));
    // Checked before decoding because fromUtf8 does not fail on malformed bytes: it puts
    // replacement characters in their place, and the damage would pass into the operator's
    // parameters unnoticed.
    if (!isValidUtf8(bytes.constData(), std::size_t(bytes.size())))
        return QStringLiteral("not UTF-8 text");
    *text = QString::fromUtf8(bytes);
    return QString();
}

// " (the closest is 'nAds')" for a likely slip, by the rule a missing column's message follows;
// with several unknown names each is named ("the closest to 'nads' is 'nAds'"), as far as the
// message lists them.
QString closestNames(const QStringList &unknown, const QStringList &known) {
    // Must stay equal to kListed in quotedNames, or the notes would speak of names the message
    // does not list.
    constexpr qsizetype kNamed = 20; // as quotedNames
    QStringList notes;
    for (const QString &name : unknown.mid(0, kNamed)) {
        const QString closest = closestName(name, known);
        // A name with nothing close to it adds no note; if that holds for all of them the result
        // is empty and the message gets no parentheses.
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

// The element is formatted in memory first, then written through QSaveFile, which puts the bytes
// in a temporary file and replaces path only on commit. A failure on the way leaves an existing
// file as it was.
bool saveElementFile(ActionItem &op, const QString &path, QString *error) {
    std::wostringstream out;
    op.saveXML(out, QString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    // The result of write needs no check here: QSaveFile remembers a write error, and commit then
    // returns false.
    file.write(QString::fromStdWString(out.str()).toUtf8());
    if (!file.commit()) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Goes through text on purpose: the node is what a parser makes of the saved form, so it shows
// what a later load would see.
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

// Builds the text of one element and parses it, for example <KNN k='5'>, the list as toXML writes
// it, then </KNN>. Only the attribute values go through the escaping tool; the element's name and
// the attributes' names are written as they are, so they must already be valid XML names.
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
    // Up to the limit and a little past it, so neither a huge file nor an endless device is
    // read whole.
    QByteArray bytes;
    // The two sizes guard different inputs. file.size() stops a large regular file before its
    // first read; bytes.size() stops a device that reports no length but keeps delivering. With
    // chunks of at most 1 MiB, no more than 1 MiB past the limit is held.
    while (file.size() <= kMaxElementFileBytes && bytes.size() <= kMaxElementFileBytes) {
        const QByteArray chunk = file.read(qint64(1) << 20);
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (file.size() > kMaxElementFileBytes || bytes.size() > kMaxElementFileBytes) {
        *error = QStringLiteral("%1: larger than 64 MiB, too large for an element file").arg(path);
        return false;
    }
    // An empty chunk ends the loop both at the end of the file and on a read error, so the error
    // state has to tell them apart before the bytes are used.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        return false;
    }
    QString text;
    const QString undecodable = decodeElementFile(bytes, &text);
    if (!undecodable.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(path, undecodable);
        return false;
    }
    QString why;
    *node = XMLNode::parseString(text, &why);
    // *node has been assigned by now even if parsing failed, so callers must go by the return
    // value and not by the node.
    if (!why.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

// With exactly 20 names all are listed and no count follows; with 23 the first 20 are followed by
// " and 3 more".
QString quotedNames(const QStringList &names) {
    constexpr qsizetype kListed = 20;
    QStringList quoted;
    for (const QString &name : names.mid(0, kListed))
        quoted.append(QLatin1Char('\'') + valueExcerpt(name) + QLatin1Char('\''));
    QString text = quoted.join(QLatin1String(", "));
    if (names.size() > kListed)
        text += QStringLiteral(" and %1 more").arg(names.size() - kListed);
    return text;
}

// Builds the operator under a watch on its conversions, then walks the attributes to sort out two
// kinds of problem: names never asked for, and values that could not be read. On null, *reading is
// left untouched.
ActionItem *operatorFromElement(ActionItem &prototype, const XMLNode &element,
                                ElementReading *reading) {
    ActionItem *op = nullptr;
    QVector<ConversionWatch::Unreadable> unreadable;
    {
        // The block limits the watch to createFromXML, and its findings are copied out before it
        // ends. They hold pointers into the element's text, so element must stay alive and
        // unchanged until the loop below is done.
        ConversionWatch watch;
        op = prototype.createFromXML(element, nullptr);
        unreadable = watch.unreadable();
    }
    if (!op)
        return nullptr;

    // Taken before the loop calls getAttribute, so the lookups made here cannot count as names the
    // operator asked for.
    reading->askedNames = element.askedNames();
    const QSet<QString> asked(reading->askedNames.cbegin(), reading->askedNames.cend());
    for (int i = 0; i < element.nAttributes(); ++i) {
        const QString attribute = element.attributeName(i);
        // The empty expected text is what marks the attribute as unknown (see unknownAttribute),
        // and -1 says it has no place in the reading order.
        if (!asked.contains(attribute))
            reading->problems.append({attribute, element.attributeValue(i), QString(), -1});
        // The watch reports the very text pointers the node handed out.
        const QByteArray key = attribute.toUtf8();
        const char *text = element.getAttribute(key.constData());
        // Pointers are compared, not contents: if k='five' and n='five' both occur and only k was
        // read as a number, only k is reported. The index in unreadable becomes readOrder.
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

ActionItem *understoodOperatorFromElement(ActionItem &prototype, const XMLNode &element,
                                          const QStringList &listNames, QString *error) {
    const QString name = QString::fromUtf8(prototype.getName());
    ElementReading reading;
    // Owned here while the checks run, so each early return below destroys the operator; only the
    // release() at the end hands it to the caller.
    std::unique_ptr<ActionItem> op(operatorFromElement(prototype, element, &reading));
    if (!op) {
        *error = QStringLiteral("%1 could not be created from its element").arg(name);
        return nullptr;
    }

    // Unknown names are gathered first and reported together, attributes in element order and then
    // lists. They take precedence: an unreadable value is mentioned only when every name was
    // known.
    QStringList unknown;
    for (const ElementProblem &problem : reading.problems) {
        if (problem.unknownAttribute())
            unknown.append(problem.attribute);
    }
    for (const QString &list : listNames) {
        if (!reading.askedNames.contains(list))
            unknown.append(list);
    }
    if (!unknown.isEmpty()) {
        *error = QStringLiteral("%1 has no parameter %2%3; it knows: %4")
                     .arg(name, quotedNames(unknown), closestNames(unknown, reading.askedNames),
                          reading.askedNames.join(QLatin1String(", ")));
        return nullptr;
    }
    // The first value the operator could not read, in the order it read them.
    const ElementProblem *first = nullptr;
    // The problems stand in element order, so the lowest readOrder has to be searched for. In an
    // element with k='x' n='y' whose operator read n first, n has order 0 and k order 1, and the
    // message names n.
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
