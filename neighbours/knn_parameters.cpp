// SPDX-License-Identifier: LicenseRef-Koralith
#include "knn_parameters.h"

#include "run_control.h"
#include "xml_escaper.h"
#include "xml_node.h"

#include <string>

KnnParameters readKnnParameters(const XMLNode &node) {
    const KnnParameters defaults;
    KnnParameters p;
    p.k = xmltoi(node.getAttribute("k"), defaults.k);
    p.ncpu = xmltoi(node.getAttribute("ncpu"), defaults.ncpu);
    p.distanceDefinition = static_cast<signed char>(
        xmltoi(node.getAttribute("distanceDefinition"), defaults.distanceDefinition));
    p.primaryKey = xmltoa(node.getAttribute("primaryKey"), defaults.primaryKey);
    p.from = xmltoa(node.getAttribute("from"), defaults.from);
    p.to = xmltoa(node.getAttribute("to"), defaults.to);
    // Saved as `m`; `M` is accepted too, so that a saved axis count is never lost on reload.
    const char *axes = node.getAttribute("m");
    if (!axes)
        axes = node.getAttribute("M");
    p.m = xmltoi(axes, defaults.m);
    p.algo = static_cast<unsigned char>(xmltoi(node.getAttribute("algo"), defaults.algo));
    p.seed = xmltoi(node.getAttribute("seed"), defaults.seed);
    p.minDist = xmltoa(node.getAttribute("minDist"), defaults.minDist);
    p.blockSize = xmltoi(node.getAttribute("blockSize"), defaults.blockSize);
    p.maxNeighbour = xmltoi(node.getAttribute("maxNeighbour"), defaults.maxNeighbour);
    p.optimisticStop = xmltof(node.getAttribute("optimisticStop"), defaults.optimisticStop);
    p.variables = fromXMLSL(node, "variables");
    return p;
}

void writeKnnAttributes(const KnnParameters &p, std::wostream &out) {
    const KnnParameters defaults;
    ToXMLStringTool &escaper = xmlEscaper();
    // Numbers are formatted here rather than by the stream, whose locale may group digits or
    // use a decimal comma: integers in decimal, doubles as "%g" (six significant digits).
    auto write = [&](const wchar_t *name, const std::string &value) {
        out << L' ' << name << L"='" << QString::fromStdString(value).toStdWString() << L'\'';
    };
    auto number = [&](const wchar_t *name, int value, int defaultValue) {
        if (value != defaultValue)
            write(name, std::to_string(value));
    };
    auto real = [&](const wchar_t *name, double value, double defaultValue) {
        if (value != defaultValue)
            write(name, logNumber(value));
    };
    auto text = [&](const wchar_t *name, const QString &value, const QString &defaultValue) {
        if (value != defaultValue)
            out << L' ' << name << L"='" << escaper.toXML(value) << L'\'';
    };
    // 8-bit values go out as decimal numbers, never as characters.
    number(L"distanceDefinition", int(p.distanceDefinition), int(defaults.distanceDefinition));
    text(L"primaryKey", p.primaryKey, defaults.primaryKey);
    text(L"from", p.from, defaults.from);
    text(L"to", p.to, defaults.to);
    number(L"m", p.m, defaults.m);
    number(L"ncpu", p.ncpu, defaults.ncpu);
    number(L"algo", int(p.algo), int(defaults.algo));
    number(L"seed", p.seed, defaults.seed);
    text(L"minDist", p.minDist, defaults.minDist);
    number(L"blockSize", p.blockSize, defaults.blockSize);
    number(L"k", p.k, defaults.k);
    number(L"maxNeighbour", p.maxNeighbour, defaults.maxNeighbour);
    real(L"optimisticStop", p.optimisticStop, defaults.optimisticStop);
}

double knnSaveVersion(const KnnParameters &parameters) {
    return parameters.minDist == QLatin1String("-1") ? 2.08 : 2.43;
}
