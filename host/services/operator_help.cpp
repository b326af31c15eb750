// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/operator_help.h"

#include "host/lib/help_viewer.h"
#include "plugin/contract/action_item.h"

QString operatorHelpText(ActionItem &op, QString *error) {
    QString page;
    bool asked = false;
    // Only the page name is wanted here, not whatever the installed viewer would do with it.
    HelpViewer previous = installHelpViewer([&](const QString &pageId, const QString &) {
        page = pageId;
        asked = true;
    });
    op.showHelp();
    installHelpViewer(std::move(previous));

    const QString name = QString::fromUtf8(op.getName());
    if (!asked || page.isEmpty()) {
        *error = QStringLiteral("%1 has no help page").arg(name);
        return QString();
    }
    const QString text = helpPageText(page);
    if (text.isNull())
        *error = QStringLiteral("%1 names the help page '%2', which its module does not ship")
                     .arg(name, page);
    return text;
}
