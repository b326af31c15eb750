// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction_parameters.h"

#include "classic_number_format.h"
#include "xml_escaper.h"
#include "xml_node.h"

namespace {

// The low eight bits of what was read, as the 8-bit parameters hold them.
signed char lowByte(int value) {
    return static_cast<signed char>(static_cast<unsigned char>(value & 0xff));
}

} // namespace

ReductionParameters readReductionParameters(const XMLNode &node) {
    const ReductionParameters defaults;
    ReductionParameters p;
    p.newSize = xmltoi(node.getAttribute("newSize"), defaults.newSize);
    p.ncpu = xmltoi(node.getAttribute("ncpu"), defaults.ncpu);
    p.distanceDefinition
        = lowByte(xmltoi(node.getAttribute("distanceDefinition"), defaults.distanceDefinition));
    p.maxDistance = xmltof(node.getAttribute("maxDistance"), defaults.maxDistance);
    p.primaryKey = xmltoa(node.getAttribute("primaryKey"), defaults.primaryKey);
    p.nRetry = xmltoi(node.getAttribute("nRetry"), defaults.nRetry);
    p.smartRetry = xmltoi(node.getAttribute("smartRetry"), defaults.smartRetry);
    p.nIter = xmltoi(node.getAttribute("nIter"), defaults.nIter);
    p.seed = xmltoi(node.getAttribute("seed"), defaults.seed);
    p.algo = static_cast<unsigned char>(lowByte(xmltoi(node.getAttribute("algo"), defaults.algo)));
    p.blockSize = xmltoi(node.getAttribute("blockSize"), defaults.blockSize);
    p.reductionFactor = xmltoi(node.getAttribute("reductionFactor"), defaults.reductionFactor);
    // Saved as `m`; `M` is accepted too, so that a saved axis count is never lost on reload.
    const char *axes = node.getAttribute("m");
    if (!axes)
        axes = node.getAttribute("M");
    p.m = xmltoi(axes, defaults.m);
    p.maxNeighbour = xmltoi(node.getAttribute("maxNeighbour"), defaults.maxNeighbour);
    p.variables = fromXMLSL(node, "variables");
    return p;
}

void writeReductionAttributes(const ReductionParameters &p, std::wostream &out) {
    const ReductionParameters defaults;
    const ClassicNumberFormat classic(out);
    auto number = [&](const wchar_t *name, auto value, auto defaultValue) {
        if (value != defaultValue)
            out << L' ' << name << L"='" << value << L'\'';
    };
    // The segment count is written even at its default.
    out << L" newSize='" << p.newSize << L'\'';
    // 8-bit values go out as decimal numbers, never as characters.
    number(L"distanceDefinition", int(p.distanceDefinition), int(defaults.distanceDefinition));
    number(L"maxDistance", p.maxDistance, defaults.maxDistance);
    if (p.primaryKey != defaults.primaryKey)
        out << L" primaryKey='" << xmlEscaper().toXML(p.primaryKey) << L'\'';
    number(L"smartRetry", p.smartRetry, defaults.smartRetry);
    number(L"nRetry", p.nRetry, defaults.nRetry);
    number(L"nIter", p.nIter, defaults.nIter);
    number(L"ncpu", p.ncpu, defaults.ncpu);
    number(L"seed", p.seed, defaults.seed);
    number(L"algo", int(p.algo), int(defaults.algo));
    number(L"blockSize", p.blockSize, defaults.blockSize);
    number(L"m", p.m, defaults.m);
    number(L"maxNeighbour", p.maxNeighbour, defaults.maxNeighbour);
    number(L"reductionFactor", p.reductionFactor, defaults.reductionFactor);
}
