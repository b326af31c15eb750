// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-studio: a desktop host window for the plug-in's operators.
#include "host/studio/studio_window.h"

#include "host/lib/log_sink.h"
#include "host/services/plugin_loader.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

// Starts the desktop host from the command line. The plug-in path is taken out of argv first, the
// application and the parser get the rest, and the window loads the module. The element file or
// operator name is applied before the pin files, because those are bound to the operator then
// shown. Failures up to that point end in fail with exit code 1; the run and the screenshot wait
// for the event loop and report through exitCode. A run without a screenshot leaves the window
// open.
int fail(const QString &reason) {
    const QByteArray line = printableText(QStringLiteral("koralith-studio: ") + reason).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData()); // printable: no NUL left inside
    return 1;
}

// Takes --plugin PATH (or --plugin=PATH) out of the arguments: QGuiApplication would read it as
// one of its own platform plug-in options and drop it.
QString takePluginOption(int &argc, char **argv) {
    QString path;
    // Compacts argv in place behind the program name. "studio --plugin p.so --xml a.xml" comes in
    // with argc 5 and leaves with argc 3: the name, --xml and a.xml.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        // Of several --plugin options the last one wins. A final --plugin with no path after it is
        // kept like an ordinary argument. In the joined form mid(9) skips the nine characters of
        // "--plugin=".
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

// The window's options; --plugin is taken out of the arguments before any parser sees them.
struct StudioOptions {
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption op;
    QCommandLineOption xml;
    QCommandLineOption in;
    QCommandLineOption run;
    QCommandLineOption screenshot;
};

StudioOptions describeOptions(QCommandLineParser &parser) {
    parser.setApplicationDescription(
        QStringLiteral("Edit and run the operators of the Koralith plug-in module."));
    StudioOptions options{
        parser.addHelpOption(),
        parser.addVersionOption(),
        {QStringLiteral("operator"), QStringLiteral("The operator to show at start."),
         QStringLiteral("NAME")},
        {QStringLiteral("xml"), QStringLiteral("Load the operator's parameters from FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("in"), QStringLiteral("Bind input pin PIN to a CSV file (repeatable)."),
         QStringLiteral("PIN=FILE")},
        {QStringLiteral("run"), QStringLiteral("Run the operator once the window is up.")},
        {QStringLiteral("screenshot"),
         QStringLiteral("Save the window as a PNG image (after the run, with --run) and quit."),
         QStringLiteral("PATH")},
    };
    // Only shown in --help: the option is taken out before the application sees the arguments.
    const QCommandLineOption plugin(QStringLiteral("plugin"),
                                    QStringLiteral("The plug-in module to load."),
                                    QStringLiteral("PATH"));
    parser.addOptions(
        {plugin, options.op, options.xml, options.in, options.run, options.screenshot});
    return options;
}

void nameTheApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("koralith-studio"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORALITH_VERSION));
}

// Answers --help and --version, which need no display, before a QApplication is made: it aborts
// where there is none. Other arguments, wrong ones included, are left to the window's own parse.
void answerHelpOrVersion(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    const StudioOptions options = describeOptions(parser);
    parser.parse(arguments); // the window's platform options are unknown here, and that is fine
    if (parser.isSet(QStringLiteral("help-all"))) {
        // Its Qt options are those of the window's application: made on the offscreen platform,
        // which shows nothing, it prints them in its parse.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    if (!parser.isSet(options.help) && !parser.isSet(options.version))
        return;
    QCoreApplication app(argc, argv);
    nameTheApplication();
    if (parser.isSet(options.help))
        parser.showHelp(0); // ends the program, as showVersion does
    parser.showVersion();
}

} // namespace

int main(int argc, char *argv[]) {
    const QString pluginOption = takePluginOption(argc, argv);
    answerHelpOrVersion(argc, argv);
    QApplication app(argc, argv);
    nameTheApplication();

    QCommandLineParser parser;
    const StudioOptions options = describeOptions(parser);
    parser.process(app);
    StudioWindow window(modulePath(pluginOption));
    if (parser.isSet(options.xml)) {
        // As on the command line, an operator named beside the file must be the file's.
        QString error;
        if (!window.loadElement(parser.value(options.xml), &error, parser.value(options.op)))
            return fail(error);
    } else if (parser.isSet(options.op) && !window.selectOperator(parser.value(options.op))) {
        return fail(
            QStringLiteral("there is no operator %1 (the plug-in has: %2)")
                .arg(parser.value(options.op), window.operatorNames().join(QLatin1String(", "))));
    }
    for (const QString &binding : parser.values(options.in)) {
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

    const QString screenshotPath = parser.value(options.screenshot);
    int exitCode = 0;
    auto takeScreenshot = [&] {
        if (!window.grab().save(screenshotPath)) {
            std::fprintf(stderr, "koralith-studio: cannot write %s\n",
                         screenshotPath.toUtf8().constData());
            exitCode = 1;
        }
        QApplication::quit();
    };
    if (parser.isSet(options.run)) {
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
