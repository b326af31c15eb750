// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/reduction_parameters.h"

#include "plugin/contract/xml_node.h"
#include "plugin/frame/parameter_xml.h"

ReductionParameters readReductionParameters(const XMLNode &node, AdjustedValues *adjusted) {
    const ReductionParameters defaults;
    ReductionParameters p;
    p.newSize = xmltoi(node.getAttribute("newSize"), defaults.newSize);
    p.ncpu = xmltoi(node.getAttribute("ncpu"), defaults.ncpu);
    p.distanceDefinition
        = xmltoSignedByte(node.getAttribute("distanceDefinition"), defaults.distanceDefinition,
                          "distanceDefinition", adjusted);
    p.maxDistance = xmltof(node.getAttribute("maxDistance"), defaults.maxDistance);
    p.primaryKey = xmltoa(node.getAttribute("primaryKey"), defaults.primaryKey);
    p.nRetry = xmltoi(node.getAttribute("nRetry"), defaults.nRetry);
    p.smartRetry = xmltoi(node.getAttribute("smartRetry"), defaults.smartRetry);
    p.nIter = xmltoi(node.getAttribute("nIter"), defaults.nIter);
    p.seed = xmltoi(node.getAttribute("seed"), defaults.seed);
    p.algo = xmltoUnsignedByte(node.getAttribute("algo"), defaults.algo, "algo", adjusted);
    p.blockSize = xmltoi(node.getAttribute("blockSize"), defaults.blockSize);
    p.reductionFactor = xmltoi(node.getAttribute("reductionFactor"), defaults.reductionFactor);
    p.m = readAxisCount(node, defaults.m);
    p.maxNeighbour = xmltoi(node.getAttribute("maxNeighbour"), defaults.maxNeighbour);
    p.variables = fromXMLSL(node, "variables");
    return p;
}

void writeReductionAttributes(const ReductionParameters &p, std::wostream &out) {
    const ReductionParameters defaults;
    AttributeWriter write(out);
    // The segment count is written even at its default.
    write.integer(L"newSize", p.newSize);
    // 8-bit values go out as decimal numbers, never as characters.
    write.integerUnlessDefault(L"distanceDefinition", p.distanceDefinition,
                               defaults.distanceDefinition);
    write.realUnlessDefault(L"maxDistance", p.maxDistance, defaults.maxDistance);
    write.textUnlessDefault(L"primaryKey", p.primaryKey, defaults.primaryKey);
    write.integerUnlessDefault(L"smartRetry", p.smartRetry, defaults.smartRetry);
    write.integerUnlessDefault(L"nRetry", p.nRetry, defaults.nRetry);
    write.integerUnlessDefault(L"nIter", p.nIter, defaults.nIter);
    write.integerUnlessDefault(L"ncpu", p.ncpu, defaults.ncpu);
    write.integerUnlessDefault(L"seed", p.seed, defaults.seed);
    write.integerUnlessDefault(L"algo", p.algo, defaults.algo);
    write.integerUnlessDefault(L"blockSize", p.blockSize, defaults.blockSize);
    write.integerUnlessDefault(L"m", p.m, defaults.m);
    write.integerUnlessDefault(L"maxNeighbour", p.maxNeighbour, defaults.maxNeighbour);
    write.integerUnlessDefault(L"reductionFactor", p.reductionFactor, defaults.reductionFactor);
}
