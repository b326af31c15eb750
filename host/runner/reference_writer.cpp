// SPDX-License-Identifier: LicenseRef-Koralith
// A build step: writes koralith-run's manual page and its bash completion script from the texts
// of its --help and of the operators of the module it loads.
//
//     koralith_run_reference VERSION MODULE MANUAL_PAGE COMPLETION_SCRIPT
#include "host/runner/bash_completion.h"
#include "host/runner/command_line.h"
#include "host/runner/man_page.h"
#include "host/services/operator_help.h"
#include "host/services/plugin_loader.h"
#include "plugin/contract/action_item.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// Loads an operator module, collects the help text of each operator and writes two files from it,
// the manual page and the completion script. Both are built from the same page texts, gathered in
// one loop before anything is written. Errors travel in one string to fail(), which prints it and
// gives exit code 1.
int fail(const QString &message) {
    std::fprintf(stderr, "koralith_run_reference: %s\n", message.toUtf8().constData());
    return 1;
}

bool write(const QString &path, const QString &text, QString *error) {
    QFile file(path);
    // flush() belongs to the test because write() may only fill a buffer, and a full disk can show
    // up as late as here.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0
        && file.flush())
        return true;
    *error = path + QStringLiteral(": ") + file.errorString();
    return false;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Four arguments plus the program's own name.
    if (arguments.size() != 5)
        return fail(QStringLiteral(
            "usage: koralith_run_reference VERSION MODULE MANUAL_PAGE COMPLETION_SCRIPT"));
    PluginLoader loader;
    QString error;
    if (!loader.load(arguments[2], &error))
        return fail(error);
    QVector<OperatorPage> pages;
    QVector<OperatorParameters> parameters;
    for (const auto &op : loader.operators()) {
        const QString name = QString::fromUtf8(op->getName());
        const QString page = operatorHelpText(*op, &error);
        // Null, not empty, marks a failure; an empty page would be accepted.
        if (page.isNull())
            return fail(error);
        pages.append({name, page});
        parameters.append(parametersOfPage(name, page));
    }
    // The manual page goes first; if it fails, the completion script is not attempted.
    if (!write(arguments[3], manPage(usageText(), arguments[1], pages), &error)
        || !write(arguments[4], bashCompletion(runnerOptions(), parameters), &error))
        return fail(error);
    return 0;
}
