// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/unshown_values.h"

#include "host/services/element_file.h"

#include "plugin/contract/action_item.h"
#include "plugin/contract/ui_services.h"
#include "plugin/contract/xml_node.h"

#include <QHash>

namespace {

using Attributes = QList<QPair<QString, QString>>;

// The value of name among attributes; null when absent.
QString valueOf(const Attributes &attributes, const QString &name) {
    for (const auto &attribute : attributes) {
        // An attribute that is present with a null value reads as an empty string, so a null
        // result means the name is absent and nothing else.
        if (attribute.first == name)
            return attribute.second.isNull() ? QLatin1String("") : attribute.second;
    }
    return QString();
}

// attributes with name set to value, or removed for a null value.
void put(Attributes &attributes, const QString &name, const QString &value) {
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        if (it->first != name)
            continue;
        // Erasing invalidates the iterator, which is harmless only because the function returns
        // right after. A changed value keeps its place in the order.
        if (value.isNull())
            attributes.erase(it);
        else
            it->second = value;
        return;
    }
    if (!value.isNull())
        attributes.append({name, value});
}

} // namespace

// The form edits a clone, so what it cannot show is found without applying anything to op. A
// stored 250 in a box that ends at 100 comes back as stored "250", shown "100". Every failure
// gives an empty list, the same answer as when the form shows all values.
QVector<UnshownValue> findUnshownValues(ActionItem &op) {
    QString error;
    const XMLNode stored = savedElement(op, &error);
    std::unique_ptr<ActionItem> copy(op.clone());
    if (!copy || !error.isEmpty())
        return {};
    {
        std::unique_ptr<UpdateClassWidget> form(copy->createDialog(nullptr));
        if (!form)
            return {};
        // Nobody has touched this form, so applying it writes exactly what it shows.
        form->applyEdits();
    } // the form points at the copy: it goes first
    const XMLNode shown = savedElement(*copy, &error);
    if (!error.isEmpty())
        return {};
    const Attributes before = attributesOf(stored);
    Attributes after = attributesOf(shown);
    // The comparison below walks only the attributes after the edits, so one that vanished is
    // added with a null value, which the warning words as "its default".
    for (const auto &attribute : before) {
        if (valueOf(after, attribute.first).isNull())
            after.append({attribute.first, QString()}); // dropped by the edits
    }
    QVector<UnshownValue> unshown;
    for (const auto &attribute : after) {
        const QString was = valueOf(before, attribute.first);
        // QString treats null and empty as equal, so an attribute absent on one side and empty on
        // the other is not reported.
        if (attribute.second != was)
            unshown.append({attribute.first, was, attribute.second});
    }
    return unshown;
}

QString unshownValueWarning(const QString &operatorName, const UnshownValue &value) {
    const QString stored = value.stored.isNull() ? QStringLiteral("its default")
                                                 : QStringLiteral("'%1'").arg(value.stored);
    const QString shown = value.shown.isNull() ? QStringLiteral("its default")
                                               : QStringLiteral("'%1'").arg(value.shown);
    // The texts go in through one arg call, so a "%1" inside a parameter's value is not replaced
    // in turn.
    return QStringLiteral("%1: the form cannot show %2 of %3 and shows %4; %2 is kept until %3 "
                          "is edited")
        .arg(operatorName, stored, value.name, shown);
}

std::unique_ptr<ActionItem> applyEditsKeepingUnshown(ActionItem &op, UpdateClassWidget &dialog,
                                                     QVector<UnshownValue> *unshown,
                                                     QString *error) {
    if (unshown->isEmpty()) {
        dialog.applyEdits();
        return nullptr;
    }
    // This has to be read before the edits are applied, because they overwrite the stored values
    // in op.
    const Attributes before = attributesOf(savedElement(op, error));
    dialog.applyEdits();
    const XMLNode edited = savedElement(op, error);
    if (!error->isEmpty())
        return nullptr;
    Attributes after = attributesOf(edited);
    bool putBack = false;
    for (auto it = unshown->begin(); it != unshown->end();) {
        const QString now = valueOf(after, it->name);
        const QString was = valueOf(before, it->name);
        // With 250 stored and 100 shown, finding 100 after the edits puts 250 back, while finding
        // 50 means the user typed it and drops the entry. An entry still at its stored value stays
        // listed.
        if (now == it->shown && was != now) {
            put(after, it->name, was); // the edits only copied what the form shows
            putBack = true;
            ++it;
        } else if (now != was || now != it->stored) {
            it = unshown->erase(it); // edited by the user: what the form shows is stored now
        } else {
            ++it;
        }
    }
    // With nothing put back, op already holds the right values and the caller goes on using it.
    if (!putBack)
        return nullptr;
    const XMLNode element = composedElement(edited.getName(), after, edited.stringList(), error);
    if (!error->isEmpty())
        return nullptr;
    std::unique_ptr<ActionItem> rebuilt(op.createFromXML(element, nullptr));
    if (!rebuilt)
        *error = QStringLiteral("%1 could not be built from its element")
                     .arg(QString::fromUtf8(op.getName()));
    return rebuilt;
}
