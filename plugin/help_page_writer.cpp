// SPDX-License-Identifier: LicenseRef-Koralith
// A build step: writes an operator's help page from its template in resources/help, each
// "@parameter NAME" line replaced by the entry its operator's parameter table gives NAME.
//
//     koralith_help_page_writer OPERATOR TEMPLATE PAGE
#include "assignment/assignment_parameters.h"
#include "neighbours/knn_parameters.h"
#include "plugin/frame/parameter_help.h"
#include "reduction/reduction_parameters.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace {

// Turns a help template into a finished page: main reads the template, this function picks the
// parameter table by operator name, and expandHelpPage fills the text in. A null QString carries
// failure back to main, with the reason in error. Each failure in main goes through fail, which
// prints to stderr and supplies the exit code 1.
QString expanded(const QString &op, const QString &pageTemplate, QString *error) {
    if (op == QLatin1String("KNN"))
        return expandHelpPage(pageTemplate, knnParameterTable(), error);
    if (op == QLatin1String("DatasetReduction"))
        return expandHelpPage(pageTemplate, reductionParameterTable(), error);
    if (op == QLatin1String("AssignmentSolver"))
        return expandHelpPage(pageTemplate, assignmentParameterTable(), error);
    *error = QStringLiteral("no parameter table for the operator");
    return QString();
}

int fail(const QString &message) {
    std::fprintf(stderr, "koralith_help_page_writer: %s\n", message.toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4)
        return fail(QStringLiteral("usage: koralith_help_page_writer OPERATOR TEMPLATE PAGE"));
    const QString op = QString::fromLocal8Bit(argv[1]);
    QFile source(QString::fromLocal8Bit(argv[2]));
    if (!source.open(QIODevice::ReadOnly))
        return fail(source.fileName() + QStringLiteral(": ") + source.errorString());
    QString error;
    const QString page = expanded(op, QString::fromUtf8(source.readAll()), &error);
    // Null, not empty, marks failure: an empty page that is not null would still be written.
    if (page.isNull())
        return fail(QStringLiteral("%1 (%2): %3").arg(source.fileName(), op, error));
    // Opened only once expansion has succeeded, so a failed expansion leaves an existing page as
    // it was.
    QFile target(QString::fromLocal8Bit(argv[3]));
    // write may only fill QFile's buffer; flush brings out a late error, such as a full disk,
    // while it can still be reported.
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(page.toUtf8()) < 0
        || !target.flush())
        return fail(target.fileName() + QStringLiteral(": ") + target.errorString());
    return 0;
}
