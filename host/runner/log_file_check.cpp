// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/log_file_check.h"

#include "host/services/output_path.h"

#include <memory>

// Resolves the log path to a file identity once, then compares it with the inputs, the element
// file and the output in that order. The first match ends the search and becomes the message, so
// one conflict is named even if several exist. It must run before the log is opened, as the runner
// does.
QString logFileConflict(const RunnerOptions &options) {
    QString ignored; // opening the log says later why it cannot be written
    const std::unique_ptr<OutputPath> log = OutputPath::resolve(options.logFile, &ignored);
    if (!log || !log->holdsData())
        return QString(); // a device or a pipe loses nothing
    const OutputPath::Identity logged = log->identity();
    const auto conflict = [&](const QString &what, const QString &path) {
        return QStringLiteral(
                   "--log %1 is the same file as %2 (%3); give the log a file of its own")
            .arg(options.logFile, what, path);
    };

    // An input whose identity cannot be read is passed over. "-" is compared too: with standard
    // input redirected from the log file, the message names "standard input".
    for (auto it = options.inputs.cbegin(); it != options.inputs.cend(); ++it) {
        OutputPath::Identity read;
        if (readPathIdentity(it.value(), &read) && read == logged)
            return conflict(QStringLiteral("the input of pin %1").arg(it.key()),
                            it.value() == QLatin1String("-") ? QStringLiteral("standard input")
                                                             : it.value());
    }
    OutputPath::Identity element;
    if (!options.xmlFile.isEmpty() && readPathIdentity(options.xmlFile, &element)
        && element == logged)
        return conflict(QStringLiteral("the element file"), options.xmlFile);
    // An empty outFile means standard output and is not compared.
    if (!options.outFile.isEmpty()) {
        const std::unique_ptr<OutputPath> out = OutputPath::resolve(options.outFile, &ignored);
        if (out && out->identity() == logged)
            return conflict(QStringLiteral("--out"), options.outFile);
    }
    return QString();
}
