// SPDX-License-Identifier: LicenseRef-Koralith
// The operator's identity, its parameters in the XML element, and the run start and end.
#include "assignment_solver.h"

#include "assignment_dialog.h"

#include "main_ui.h"
#include "parameter_xml.h"
#include "ui_services.h"
#include "xml_escaper.h"

AssignmentSolver::AssignmentSolver(const XMLNode &node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters)
{
    inputPinCount = 2;
    AssignmentParameters &p = parameters;
    const AssignmentParameters defaults;
    p.useNameFromList = xmltob(node.getAttribute("useNameFromList"), 1) != 0;
    p.nAds = xmltoa(node.getAttribute("nAds"), defaults.nAds);
    p.primaryKey = xmltoa(node.getAttribute("primaryKey"), defaults.primaryKey);
    p.productName = xmltoa(node.getAttribute("productName"), defaults.productName);
    p.productMargin = xmltoa(node.getAttribute("productMargin"), defaults.productMargin);
    p.productMinQuantity = xmltoa(node.getAttribute("productMinQuantity"),
                                  defaults.productMinQuantity);
    p.productMaxQuantity = xmltoa(node.getAttribute("productMaxQuantity"),
                                  defaults.productMaxQuantity);
    p.productCategory = xmltoa(node.getAttribute("productCategory"), defaults.productCategory);
    p.categoryName = xmltoa(node.getAttribute("categoryName"), defaults.categoryName);
    p.categoryMaxQuantity = xmltoa(node.getAttribute("categoryMaxQuantity"),
                                   defaults.categoryMaxQuantity);
    p.nIter = xmltoi(node.getAttribute("nIter"), defaults.nIter);
    p.nIterDiversification = xmltoi(node.getAttribute("nIterDiversification"),
                                    defaults.nIterDiversification);
    p.stoppinCriteriaNIterWithoutImprovements
        = xmltoi(node.getAttribute("stoppinCriteriaNIterWithoutImprovements"),
                 defaults.stoppinCriteriaNIterWithoutImprovements);
    p.highLevelIteration = xmltoi(node.getAttribute("highLevelIteration"),
                                  defaults.highLevelIteration);
    p.tabuListSize = xmltoi(node.getAttribute("tabuListSize"), defaults.tabuListSize);
    p.rhoStartPercentile = xmltof(node.getAttribute("rhoStartPercentile"),
                                  defaults.rhoStartPercentile);
    p.seed = xmltoi(node.getAttribute("seed"), defaults.seed);
    p.stopInnerLoop = xmltoi(node.getAttribute("stopInnerLoop"), defaults.stopInnerLoop);
    p.intensification = xmltob(node.getAttribute("intensification"), 0) != 0;
    p.productList = fromXMLSL(node, "productList");
}

AssignmentSolver::~AssignmentSolver()
{
    endRun();
}

const char *AssignmentSolver::getName()
{
    return "AssignmentSolver";
}

UpdateClassWidget *AssignmentSolver::createDialog(QWidget *parent)
{
    return new Interface_actionAssignmentSolver(parent, this);
}

QPixmap AssignmentSolver::getIcon(double size)
{
    static const QPixmap source(QStringLiteral(":/KoralithPlugin/3dman.png"));
    static QPixmap cache;
    return resizeIcon(size, source, cache);
}

QString AssignmentSolver::getDescription()
{
    return QStringLiteral("Solve the general assignment problem");
}

void AssignmentSolver::showHelp()
{
    openHelp(QStringLiteral("5_16_1_assignment_solver_high_"), QString());
}

QStringList AssignmentSolver::getCategories()
{
    return QStringList{QStringLiteral("400_Operational Research")};
}

QStringList AssignmentSolver::getKeywords()
{
    static const QStringList keywords{"solve",  "general",   "assignment", "problem", "assign",
                                      "gap",    "operation", "or",         "multi",   "class"};
    return keywords;
}

void AssignmentSolver::saveXML(std::wostream &out, const QString &indent)
{
    const AssignmentParameters &p = parameters;
    saveAI(out, indent, 2.08);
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
    out << L">\n";
    toXML(p.productList, out);
    out << L"\n</AssignmentSolver>\n";
    xmlEscaper().freeBuffer();
}

bool AssignmentSolver::startRun()
{
    // Nothing of an earlier run may leak into this one, even when its run end was never called.
    endRun();
    bool isInteger = false;
    const int x = expandString(parameters.nAds).toInt(&isInteger, 10);
    m_nAds = isInteger ? x : 0;
    if (m_nAds < 1) {
        fail(QStringLiteral("\nERROR invalid number of ads to show to customer."));
        return true;
    }
    if (parameters.useNameFromList && m_nAds > parameters.productList.size()) {
        fail(QStringLiteral("\nERROR Too many ads to show to customer."));
        return true;
    }
    m_firstCall = true;
    m_outputRow = 0;
    continueAll.store(1);
    return false;
}

bool AssignmentSolver::endRun()
{
    m_revenueMatrix.release();
    m_revenuePages.release();
    m_customerKeys.clear();
    m_bestSolution.release();
    m_rowBuffer.deepReset(0);
    m_probabilityColumns.clear();
    m_productMinQuantities.clear();
    m_productMaxQuantities.clear();
    m_productMargins.clear();
    m_productNames.clear();
    m_zeroQuantityProducts.clear();
    m_nCustomers = 0;
    return false;
}

ComputeRoutine AssignmentSolver::installComputeRoutine()
{
    computeRoutine = &AssignmentSolver::computeRoutineEntry;
    return computeRoutine;
}

int AssignmentSolver::fullTableRequiredToComputeMetas(int pin, bool &full)
{
    full = pin > 0;
    return 0;
}

ActionItem *AssignmentSolver::createFromXML(const XMLNode &node, GlobalParameters *globalParameters)
{
    return new AssignmentSolver(node, globalParameters);
}

bool AssignmentSolver::computeRoutineEntry(ActionItem *op)
{
    return static_cast<AssignmentSolver *>(op)->computeStep();
}

void AssignmentSolver::fail(const QString &message)
{
    MainUI::addLog(MainUI::Error, message);
    failRun();
}
