// SPDX-License-Identifier: LicenseRef-Koralith
// Parsed XML elements and the conversions operators use to read and write their parameters.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

/// One parsed element of a graph file, shared cheaply by copy. Attribute lookups are exact
/// (case-sensitive). The node remembers every attribute name and list name it was asked for,
/// so a loader can tell the caller which of the element's attributes nobody read.
class XMLNode {
public:
    XMLNode();
    static XMLNode emptyNode();

    /// Parses one element from text. On failure returns an empty node and sets *error.
    static XMLNode parseString(const QString &xml, QString *error);

    bool isEmpty() const;
    QString getName() const;

    /// The attribute's text, UTF-8 and unescaped, owned by the node; null when absent.
    /// index, when given, receives the attribute's position or -1.
    const char *getAttribute(const char *name, int *index = nullptr) const;

    int nAttributes() const;
    QString attributeName(int i) const;
    /// The value of attribute i; unlike getAttribute, this does not count as asking for it.
    QString attributeValue(int i) const;

    /// The string list written by toXML as the element's content (empty when there is none).
    QStringList stringList() const;
    bool hasStringList() const;

    /// Names asked for through getAttribute (present or not) and the list names given to fromXMLSL.
    QStringList askedNames() const;
    void noteAskedName(const QString &name) const;

private:
    struct Data;
    std::shared_ptr<Data> d;
};

/// Conversions of an attribute text; a null text (missing attribute) gives the default.
QString xmltoa(const char *text, const QString &defaultValue);
int xmltoi(const char *text, int defaultValue);
double xmltof(const char *text, double defaultValue);
/// 0 or 1 for a boolean text ("0"/"1", "false"/"true"); the default when missing or unreadable.
int xmltob(const char *text, int defaultValue);

/// Writes a string list as element content; fromXMLSL reads it back. listName names the
/// operator parameter the list belongs to, so that a loader can report unknown names.
void toXML(const QStringList &list, std::wostream &out);
QStringList fromXMLSL(const XMLNode &node, const char *listName = nullptr);

/// Escapes text for an attribute value. The returned text lives in the tool's buffer until the
/// next call or freeBuffer().
class ToXMLStringTool {
public:
    ToXMLStringTool();
    ~ToXMLStringTool();
    ToXMLStringTool(const ToXMLStringTool &) = delete;
    ToXMLStringTool &operator=(const ToXMLStringTool &) = delete;

    const wchar_t *toXML(const QString &text);
    void freeBuffer();

private:
    std::wstring m_buffer;
};
