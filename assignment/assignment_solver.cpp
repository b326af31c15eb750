// SPDX-License-Identifier: LicenseRef-Koralith
// The operator's identity, its parameters in the XML element, and the run it delegates to.
#include "assignment/assignment_solver.h"

#include "assignment/assignment_dialog.h"

#include "plugin/contract/ui_services.h"
#include "plugin/frame/operator_element.h"
#include "plugin/frame/run_failure.h"
#include "plugin/support/allocation.h"
#include "plugin/support/collectives.h"

namespace {
// Connects the assignment run to the host's operator interface. The constructor reads the
// parameters from the XML element and keeps in m_adjusted what loading replaced; startRun hands
// both to m_run together with pointers to the two stop flags. Each call of the compute routine
// then makes one m_run.step, and endRun frees what the run held. True from startRun means the run
// is refused, true from the routine that it is over.
constexpr double kSaveVersion = 2.08;
}

AssignmentSolver::AssignmentSolver(const XMLNode &node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters) {
    inputPinCount = 2;
    // In the body: m_adjusted is declared, so built, after parameters.
    parameters = assignmentParameterTable().read(node, &m_adjusted);
}

const char *AssignmentSolver::getName() { return "AssignmentSolver"; }

UpdateClassWidget *AssignmentSolver::createDialog(QWidget *parent) {
    return new Interface_actionAssignmentSolver(parent, this);
}

QPixmap AssignmentSolver::getIcon(double size) {
    // Function statics, so the pixmaps are built at the first call, when the GUI application
    // exists, and are shared by all instances.
    static const QPixmap source(QStringLiteral(":/KoralithPlugin/3dman.png"));
    static QPixmap cache;
    return resizeIcon(size, source, cache);
}

QString AssignmentSolver::getDescription() {
    return QStringLiteral("Solve the general assignment problem");
}

void AssignmentSolver::showHelp() {
    openHelp(QStringLiteral("5_16_1_assignment_solver_high_"), QString());
}

QStringList AssignmentSolver::getCategories() {
    return QStringList{QStringLiteral("400_Operational Research")};
}

QStringList AssignmentSolver::getKeywords() {
    static const QStringList keywords{"solve", "general",   "assignment", "problem", "assign",
                                      "gap",   "operation", "or",         "multi",   "class"};
    return keywords;
}

void AssignmentSolver::saveXML(std::wostream &out, const QString &indent) {
    writeOperatorElement(*this, out, indent, kSaveVersion, assignmentParameterTable(), parameters);
}

bool AssignmentSolver::startRun() {
    // The searches walk one solution from move to move: no part of them can go to other ranks.
    if (const Collectives *ranks = collectives(); ranks && ranks->rankCount() > 1) {
        ::failRun(*this,
                  QStringLiteral(
                      "\nERROR AssignmentSolver runs in one process; start it without mpirun"));
        return true;
    }
    // The run gets the addresses of the flags, not their values, so both atomics must outlive it;
    // as members of the same operator they do.
    if (stopOnBadAlloc([this] {
            return m_run.start(*this, parameters, m_adjusted,
                               assignment::StopFlags{&continueAll, &continueMinor});
        }))
        return true; // refused
    // A stop button may have cleared the flag during an earlier run; without this the next search
    // would see a stop at once.
    continueAll.store(1);
    return false;
}

bool AssignmentSolver::endRun() {
    m_run.release();
    return false;
}

ComputeRoutine AssignmentSolver::installComputeRoutine() {
    // The routine is a plain function pointer, so a static member stands in and receives the
    // operator as its argument.
    computeRoutine = &AssignmentSolver::computeRoutineEntry;
    return computeRoutine;
}

int AssignmentSolver::fullTableRequiredToComputeMetas(int pin, bool &full) {
    // Only the product pin asks for its full table; customers on pin 0 are taken row by row.
    full = pin > 0;
    return 0;
}

ActionItem *AssignmentSolver::createFromXML(const XMLNode &node,
                                            GlobalParameters *globalParameters) {
    return new AssignmentSolver(node, globalParameters);
}

bool AssignmentSolver::computeRoutineEntry(ActionItem *op) {
    // The downcast holds because installComputeRoutine sets this entry on AssignmentSolver
    // objects.
    auto *self = static_cast<AssignmentSolver *>(op);
    return stopOnBadAlloc([self] { return self->m_run.step(*self); });
}
