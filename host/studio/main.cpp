// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-studio: a desktop host window for the plug-in's operators.
#include "host/studio/studio_window.h"

#include "host/lib/log_sink.h"
#include "host/services/plugin_loader.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

namespace {

int fail(const QString &reason) {
    const QByteArray line = printableText(QStringLiteral("koralith-studio: ") + reason).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData()); // printable: no NUL left inside
    return 1;
}

// Takes --plugin PATH (or --plugin=PATH) out of the arguments: QGuiApplication would read it as
// one of its own platform plug-in options and drop it.
QString takePluginOption(int &argc, char **argv) {
    QString path;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--plugin" && i + 1 < argc)
            path = QString::fromLocal8Bit(argv[++i]);
        else if (argument.startsWith("--plugin="))
            path = QString::fromLocal8Bit(argument.mid(9));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return path;
}

} // namespace

int main(int argc, char *argv[]) {
    const QString pluginOption = takePluginOption(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("koralith-studio"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Edit and run the operators of the Koralith plug-in module."));
    parser.addHelpOption();
    // Only shown in --help: the option is taken out before the application sees the arguments.
    const QCommandLineOption plugin(QStringLiteral("plugin"),
                                    QStringLiteral("The plug-in module to load."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption op(QStringLiteral("operator"),
                                QStringLiteral("The operator to show at start."),
                                QStringLiteral("NAME"));
    const QCommandLineOption xml(QStringLiteral("xml"),
                                 QStringLiteral("Load the operator's parameters from FILE."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption in(QStringLiteral("in"),
                                QStringLiteral("Bind input pin PIN to a CSV file (repeatable)."),
                                QStringLiteral("PIN=FILE"));
    const QCommandLineOption run(QStringLiteral("run"),
                                 QStringLiteral("Run the operator once the window is up."));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Save the window as a PNG image (after the run, with --run) and quit."),
        QStringLiteral("PATH"));
    parser.addOptions({plugin, op, xml, in, run, screenshot});
    parser.process(app);

    StudioWindow window(modulePath(pluginOption));
    if (parser.isSet(xml)) {
        // As on the command line, an operator named beside the file must be the file's.
        QString error;
        if (!window.loadElement(parser.value(xml), &error, parser.value(op)))
            return fail(error);
    } else if (parser.isSet(op) && !window.selectOperator(parser.value(op))) {
        return fail(QStringLiteral("there is no operator %1 (the plug-in has: %2)")
                        .arg(parser.value(op), window.operatorNames().join(QLatin1String(", "))));
    }
    for (const QString &binding : parser.values(in)) {
        const qsizetype equals = binding.indexOf(QLatin1Char('='));
        bool ok = false;
        const int pin = equals > 0 ? binding.left(equals).toInt(&ok) : -1;
        QString error;
        if (!ok)
            return fail(QStringLiteral("--in %1: expected PIN=FILE").arg(binding));
        if (!window.bindInputFile(pin, binding.mid(equals + 1), &error))
            return fail(QStringLiteral("--in %1: %2").arg(binding, error));
    }
    window.show();

    const QString screenshotPath = parser.value(screenshot);
    int exitCode = 0;
    auto takeScreenshot = [&] {
        if (!window.grab().save(screenshotPath)) {
            std::fprintf(stderr, "koralith-studio: cannot write %s\n",
                         screenshotPath.toUtf8().constData());
            exitCode = 1;
        }
        QApplication::quit();
    };
    if (parser.isSet(run)) {
        QObject::connect(&window, &StudioWindow::runFinished, &window, [&] {
            if (window.lastOutcome() != RunOutcome::Succeeded)
                exitCode = 1;
            if (!screenshotPath.isEmpty())
                QTimer::singleShot(200, &window, takeScreenshot); // let the log catch up
        });
        QTimer::singleShot(0, &window, [&] {
            if (!window.startRun()) {
                exitCode = 1;
                if (!screenshotPath.isEmpty())
                    QTimer::singleShot(200, &window, takeScreenshot);
            }
        });
    } else if (!screenshotPath.isEmpty()) {
        QTimer::singleShot(300, &window, takeScreenshot);
    }
    const int status = app.exec();
    return status != 0 ? status : exitCode;
}
