// SPDX-License-Identifier: LicenseRef-Koralith
// An operator's parameter element in a file of its own: written as the graph file would hold it,
// read back into a new operator of the same kind, with what the operator did not understand.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class ActionItem;
class XMLNode;

/// Writes op's element (its saveXML) to path as UTF-8; false with *error when that fails.
bool saveElementFile(ActionItem &op, const QString &path, QString *error);

/// Reads the element of path; false with *error (one line) when the file cannot be read, is
/// larger than 64 MiB, is not well-formed or not in its encoding: UTF-8, or ISO-8859-1 where its
/// XML declaration says so (any other declared encoding is refused). A byte order mark at the
/// start is skipped.
bool readElementFile(const QString &path, XMLNode *node, QString *error);

/// op's element as its saveXML writes it, parsed; an empty node with *error when it does not
/// read back.
XMLNode savedElement(ActionItem &op, QString *error);

/// The attributes of element in their order, as name and value.
QList<QPair<QString, QString>> attributesOf(const XMLNode &element);

/// The element name with these attributes and list, written and parsed again as a saved element
/// is, so an operator built from it sees what the host's load path gives; an empty node with
/// *error when it does not read back.
XMLNode composedElement(const QString &name, const QList<QPair<QString, QString>> &attributes,
                        const QStringList &list, QString *error);

/// An attribute of an element that the operator did not understand.
struct ElementProblem {
    QString attribute;
    QString value;
    /// What the operator expected of a value it could not read ("an integer", ...) and replaced
    /// by its default; empty for an attribute the operator never asked for.
    QString expected;
    /// For an unreadable value, its place in the order the operator read its values.
    int readOrder = -1;
    bool unknownAttribute() const { return expected.isEmpty(); }
};

/// What an operator made of its element.
struct ElementReading {
    /// Attribute and list names the operator asked for, present or not.
    QStringList askedNames;
    /// The attributes it did not understand, in element order.
    QVector<ElementProblem> problems;
};

/// Names for a message: each quoted and cut to 200 characters, the first 20 of them, then how
/// many more there are ("'a', 'b' and 3 more").
QString quotedNames(const QStringList &names);

/// A new operator built from element through prototype's createFromXML, or null when it could not
/// be built; the caller owns it. *reading says what the load did not understand.
ActionItem *operatorFromElement(ActionItem &prototype, const XMLNode &element,
                                ElementReading *reading);

/// The operator built from element, as operatorFromElement builds it, when its load asked for
/// every attribute of element and every name of listNames (the lists the caller set) and could
/// read every value; else null with *error, one line that names what was not understood ("KNN has
/// no parameter 'kk' (the closest is 'k'); it knows: ...", by closestName's rule, "KNN: the value
/// 'five' of k is not an integer"). The caller owns the result.
ActionItem *understoodOperatorFromElement(ActionItem &prototype, const XMLNode &element,
                                          const QStringList &listNames, QString *error);
