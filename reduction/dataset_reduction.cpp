// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/dataset_reduction.h"

#include "reduction/reduction_dialog.h"

#include "plugin/contract/ui_services.h"
#include "plugin/frame/operator_element.h"
#include "plugin/support/allocation.h"

namespace {
// Passed to writeOperatorElement() on every save; loading in this class does not consult it.
constexpr double kSaveVersion = 2.08;
}

// read() fills m_adjusted while m_parameters is being initialised, so m_adjusted must already be
// constructed. That holds because the class declares it first. startRun() later hands both to the
// run.
DatasetReduction::DatasetReduction(const XMLNode &node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters),
      m_parameters(reductionParameterTable().read(node, &m_adjusted)) {}

DatasetReduction::~DatasetReduction() = default;

const char *DatasetReduction::getName() { return "DatasetReduction"; }

UpdateClassWidget *DatasetReduction::createDialog(QWidget *parent) {
    return new Interface_actionDatasetReduction(parent, this);
}

QPixmap DatasetReduction::getIcon(double size) {
    // A QPixmap may only be created once the GUI application exists, so both pixmaps are local
    // statics built on the first call. All operators of this class share them.
    static const QPixmap source(QStringLiteral(":/KoralithPlugin/shrink.png"));
    static QPixmap cache;
    return resizeIcon(size, source, cache);
}

QString DatasetReduction::getDescription() {
    return QStringLiteral("Reduce the number of rows in a dataset");
}

void DatasetReduction::showHelp() {
    openHelp(QStringLiteral("5_16_3_dataset_reduction_high_"), QString());
}

QStringList DatasetReduction::getCategories() {
    return {QStringLiteral("400_Operational Research")};
}

QStringList DatasetReduction::getKeywords() {
    static const QStringList keywords
        = {QStringLiteral("reduce"), QStringLiteral("dataset"), QStringLiteral("knn"),
           QStringLiteral("operation"), QStringLiteral("or")};
    return keywords;
}

void DatasetReduction::saveXML(std::wostream &out, const QString &indent) {
    writeOperatorElement(*this, out, indent, kSaveVersion, reductionParameterTable(), m_parameters);
}

int DatasetReduction::fullTableRequiredToComputeMetas(int /*pin*/, bool &full) {
    // The output columns follow from the parameters alone. A host that read the whole table first
    // could not show the columns of a table without rows, nor check them.
    full = false;
    return 0;
}

bool DatasetReduction::startRun() {
    // The run is started from the parameters as they stand now, together with the values that
    // loading could not keep.
    return stopOnBadAlloc([this] { return m_run.start(m_parameters, m_adjusted, *this); });
}

bool DatasetReduction::endRun() {
    m_run.release();
    return false;
}

ComputeRoutine DatasetReduction::installComputeRoutine() {
    // compute() is static because the routine is a plain function that gets the operator as its
    // argument. It is both stored in the operator and returned.
    computeRoutine = &DatasetReduction::compute;
    return computeRoutine;
}

bool DatasetReduction::compute(ActionItem *op) {
    // The cast is unchecked. It holds because installComputeRoutine() installs this routine on
    // DatasetReduction objects only.
    auto *self = static_cast<DatasetReduction *>(op);
    return stopOnBadAlloc([self] { return self->m_run.step(*self); });
}

ActionItem *DatasetReduction::createFromXML(const XMLNode &node,
                                            GlobalParameters *globalParameters) {
    // The new operator is built from node alone and takes nothing from this one.
    return new DatasetReduction(node, globalParameters);
}
