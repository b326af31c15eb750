// SPDX-License-Identifier: LicenseRef-Koralith
// The operator base: default answers of the virtual slots, and the run services.
#include "plugin/contract/action_item.h"

#include "host/lib/run_binding.h"
#include "plugin/contract/main_ui.h"

#include <locale>
#include <sstream>

namespace {

// Where an operator writes when no run is bound, so that a stray call does no harm.
OneRow &unboundRow() {
    thread_local OneRow row;
    return row;
}

} // namespace

ActionItem::ActionItem(const XMLNode &node, GlobalParameters *globalParameters)
    : m_globalParameters(globalParameters),
      m_savedVersion(xmltof(node.getAttribute("version"), 0.0)) {}

ActionItem::~ActionItem() = default;

UpdateClassWidget *ActionItem::createDialog(QWidget *) { return nullptr; }

QPixmap ActionItem::getIcon(double) { return QPixmap(); }

bool ActionItem::addPinIn() { return false; }

bool ActionItem::addPinOut() { return false; }

bool ActionItem::removePinIn() { return false; }

bool ActionItem::removePinOut() { return false; }

QString ActionItem::getDescription() { return QString(); }

void ActionItem::showHelp() {}

QStringList ActionItem::getFileTypes() { return {}; }

QStringList ActionItem::getCategories() { return {}; }

QStringList ActionItem::getKeywords() { return {}; }

QStringList ActionItem::getAlternativeNames() { return {}; }

ActionItem *ActionItem::clone() {
    std::wostringstream out;
    saveXML(out, QString());
    QString error;
    const XMLNode node = XMLNode::parseString(QString::fromStdWString(out.str()), &error);
    if (!error.isEmpty()) {
        MainUI::addLog(MainUI::Error, QStringLiteral("\nERROR cannot copy %1: its saved element "
                                                     "does not read back (%2)")
                                          .arg(QString::fromUtf8(getName()), error));
        return nullptr;
    }
    return createFromXML(node, m_globalParameters);
}

void ActionItem::saveXML(std::wostream &out, const QString &indent) {
    saveAI(out, indent, 1.0);
    out << L">\n</" << getName() << L">\n";
}

bool ActionItem::startRun() { return false; }

bool ActionItem::endRun() { return false; }

ComputeRoutine ActionItem::installComputeRoutine() { return computeRoutine; }

void ActionItem::wakeAll() {}

int ActionItem::computeCompletion() { return completionField.load(); }

bool ActionItem::completionIn2Pass() { return false; }

bool ActionItem::canRunInParallel() { return false; }

int ActionItem::fullTableRequiredToComputeMetas(int, bool &full) {
    full = false;
    return 0;
}

QString ActionItem::getHDFile() { return QString(); }

qint64 ActionItem::getHDTime() { return 0; }

void ActionItem::clearHDFile() {}

OneRow *ActionItem::getNextRowFromInPin(int pin) {
    // The binding ends the pins of a stopped run itself: only it knows whether rows were left.
    return m_run ? m_run->nextInputRow(pin) : nullptr;
}

void ActionItem::dropInputRow(int pin) {
    if (m_run)
        m_run->dropInputRow(pin);
}

OneRow *ActionItem::getOutputRowForOutputPin(int pin) {
    if (!m_run)
        return &unboundRow();
    OneRow *row = m_run->outputRow(pin);
    return row ? row : &unboundRow();
}

void ActionItem::setRowReadyForOutput(int pin) {
    if (m_run)
        m_run->outputRowReady(pin);
}

bool ActionItem::mustComputeFull() const { return !m_run || !m_run->layoutOnly(); }

QString ActionItem::expandString(const QString &text) const {
    return m_run ? m_run->expandVariables(text) : text;
}

Collectives *ActionItem::collectives() const { return m_run ? m_run->collectives() : nullptr; }

void ActionItem::saveAI(std::wostream &out, const QString &indent, double version) {
    // Written apart from the stream, whose locale may group digits or use a decimal comma: the
    // file must read back the same everywhere.
    std::wostringstream number;
    number.imbue(std::locale::classic());
    number << version;
    out << indent.toStdWString() << L'<' << getName() << L" version='" << number.str() << L'\'';
}

void ActionItem::failRun() {
    runStatus.store(kRunFailed);
    errorFlag = 1;
}
