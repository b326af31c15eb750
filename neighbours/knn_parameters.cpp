// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/knn_parameters.h"

#include "plugin/contract/xml_node.h"
#include "plugin/frame/parameter_xml.h"

KnnParameters readKnnParameters(const XMLNode &node, AdjustedValues *adjusted) {
    const KnnParameters defaults;
    KnnParameters p;
    p.k = xmltoi(node.getAttribute("k"), defaults.k);
    p.ncpu = xmltoi(node.getAttribute("ncpu"), defaults.ncpu);
    p.distanceDefinition
        = xmltoSignedByte(node.getAttribute("distanceDefinition"), defaults.distanceDefinition,
                          "distanceDefinition", adjusted);
    p.primaryKey = xmltoa(node.getAttribute("primaryKey"), defaults.primaryKey);
    p.from = xmltoa(node.getAttribute("from"), defaults.from);
    p.to = xmltoa(node.getAttribute("to"), defaults.to);
    p.m = readAxisCount(node, defaults.m);
    p.algo = xmltoUnsignedByte(node.getAttribute("algo"), defaults.algo);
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
    AttributeWriter write(out);
    // 8-bit values go out as decimal numbers, never as characters.
    write.integerUnlessDefault(L"distanceDefinition", p.distanceDefinition,
                               defaults.distanceDefinition);
    write.textUnlessDefault(L"primaryKey", p.primaryKey, defaults.primaryKey);
    write.textUnlessDefault(L"from", p.from, defaults.from);
    write.textUnlessDefault(L"to", p.to, defaults.to);
    write.integerUnlessDefault(L"m", p.m, defaults.m);
    write.integerUnlessDefault(L"ncpu", p.ncpu, defaults.ncpu);
    write.integerUnlessDefault(L"algo", p.algo, defaults.algo);
    write.integerUnlessDefault(L"seed", p.seed, defaults.seed);
    write.textUnlessDefault(L"minDist", p.minDist, defaults.minDist);
    write.integerUnlessDefault(L"blockSize", p.blockSize, defaults.blockSize);
    write.integerUnlessDefault(L"k", p.k, defaults.k);
    write.integerUnlessDefault(L"maxNeighbour", p.maxNeighbour, defaults.maxNeighbour);
    write.realUnlessDefault(L"optimisticStop", p.optimisticStop, defaults.optimisticStop);
}

double knnSaveVersion(const KnnParameters &parameters) {
    return parameters.minDist == QLatin1String("-1") ? 2.08 : 2.43;
}
