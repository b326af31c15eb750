// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/assignment_parameters.h"

#include "plugin/contract/xml_node.h"
#include "plugin/frame/parameter_xml.h"

AssignmentParameters readAssignmentParameters(const XMLNode &node, AdjustedValues *adjusted) {
    const AssignmentParameters defaults;
    AssignmentParameters p;
    p.useNameFromList = xmltoFlag(node.getAttribute("useNameFromList"), defaults.useNameFromList,
                                  "useNameFromList", adjusted);
    p.nAds = xmltoa(node.getAttribute("nAds"), defaults.nAds);
    p.primaryKey = xmltoa(node.getAttribute("primaryKey"), defaults.primaryKey);
    p.productName = xmltoa(node.getAttribute("productName"), defaults.productName);
    p.productMargin = xmltoa(node.getAttribute("productMargin"), defaults.productMargin);
    p.productMinQuantity
        = xmltoa(node.getAttribute("productMinQuantity"), defaults.productMinQuantity);
    p.productMaxQuantity
        = xmltoa(node.getAttribute("productMaxQuantity"), defaults.productMaxQuantity);
    p.productCategory = xmltoa(node.getAttribute("productCategory"), defaults.productCategory);
    p.categoryName = xmltoa(node.getAttribute("categoryName"), defaults.categoryName);
    p.categoryMaxQuantity
        = xmltoa(node.getAttribute("categoryMaxQuantity"), defaults.categoryMaxQuantity);
    p.nIter = xmltoi(node.getAttribute("nIter"), defaults.nIter);
    p.nIterDiversification
        = xmltoi(node.getAttribute("nIterDiversification"), defaults.nIterDiversification);
    p.stoppinCriteriaNIterWithoutImprovements
        = xmltoi(node.getAttribute("stoppinCriteriaNIterWithoutImprovements"),
                 defaults.stoppinCriteriaNIterWithoutImprovements);
    p.highLevelIteration
        = xmltoi(node.getAttribute("highLevelIteration"), defaults.highLevelIteration);
    p.tabuListSize = xmltoi(node.getAttribute("tabuListSize"), defaults.tabuListSize);
    p.rhoStartPercentile
        = xmltof(node.getAttribute("rhoStartPercentile"), defaults.rhoStartPercentile);
    p.seed = xmltoi(node.getAttribute("seed"), defaults.seed);
    p.stopInnerLoop = xmltoi(node.getAttribute("stopInnerLoop"), defaults.stopInnerLoop);
    p.intensification = xmltoFlag(node.getAttribute("intensification"), defaults.intensification,
                                  "intensification", adjusted);
    p.lagrangianStart = xmltoFlag(node.getAttribute("lagrangianStart"), defaults.lagrangianStart,
                                  "lagrangianStart", adjusted);
    p.productList = fromXMLSL(node, "productList");
    return p;
}

void writeAssignmentAttributes(const AssignmentParameters &p, std::wostream &out) {
    const AssignmentParameters defaults;
    AttributeWriter write(out);
    write.text(L"nAds", p.nAds);
    write.text(L"primaryKey", p.primaryKey);
    write.text(L"productName", p.productName);
    write.text(L"productMargin", p.productMargin);
    write.text(L"productMinQuantity", p.productMinQuantity);
    write.text(L"productMaxQuantity", p.productMaxQuantity);
    write.textUnlessDefault(L"productCategory", p.productCategory, defaults.productCategory);
    write.textUnlessDefault(L"categoryName", p.categoryName, defaults.categoryName);
    write.textUnlessDefault(L"categoryMaxQuantity", p.categoryMaxQuantity,
                            defaults.categoryMaxQuantity);
    write.integer(L"nIter", p.nIter);
    write.integer(L"nIterDiversification", p.nIterDiversification);
    write.integer(L"stoppinCriteriaNIterWithoutImprovements",
                  p.stoppinCriteriaNIterWithoutImprovements);
    write.integer(L"highLevelIteration", p.highLevelIteration);
    write.integer(L"tabuListSize", p.tabuListSize);
    write.real(L"rhoStartPercentile", p.rhoStartPercentile);
    write.integer(L"seed", p.seed);
    write.integer(L"stopInnerLoop", p.stopInnerLoop);
    write.integerUnlessDefault(L"intensification", p.intensification, defaults.intensification);
    write.integerUnlessDefault(L"useNameFromList", p.useNameFromList, defaults.useNameFromList);
    // Written after every older attribute, so that an element without the option reads as before.
    write.integerUnlessDefault(L"lagrangianStart", p.lagrangianStart, defaults.lagrangianStart);
}
