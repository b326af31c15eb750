// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN operator's identity, metadata and persistence; the run is KnnRun's.
#include "neighbours/knn_operator.h"

#include "neighbours/knn_dialog.h"

#include "plugin/contract/ui_services.h"
#include "plugin/frame/operator_element.h"
#include "plugin/support/allocation.h"

#include <QSvgRenderer>

// C++ constructs members in the order the class declares them, whatever this list says, so
// m_adjusted already exists when read() gets its address. Declared after m_parameters, it would be
// constructed over what read() had just stored.
KNN::KNN(const XMLNode &node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters),
      m_parameters(knnParameterTable().read(node, &m_adjusted)) {}

KNN::~KNN() = default;

const char *KNN::getName() { return "KNN"; }

UpdateClassWidget *KNN::createDialog(QWidget *parent) {
    return new Interface_ActionKNN(parent, this);
}

QPixmap KNN::getIcon(double size) {
    static QPixmap cache;
    // Function statics are shared by all KNN objects and last until the program ends.
    static QSvgRenderer *renderer = nullptr;
    return renderSVG(size, QStringLiteral(":/KoralithPlugin/knn.svg"), cache, renderer);
}

QString KNN::getDescription() {
    return QStringLiteral("Solve the K-Nearest-Neighbor problem (KNN)");
}

void KNN::showHelp() { openHelp(QStringLiteral("5_10_1_knn_high_speed_action_"), QString()); }

QStringList KNN::getCategories() {
    return {QStringLiteral("400_Operational Research"), QStringLiteral("360_GIS")};
}

QStringList KNN::getKeywords() {
    static const QStringList keywords
        = {QStringLiteral("solve"),     QStringLiteral("knn"), QStringLiteral("nearest"),
           QStringLiteral("operation"), QStringLiteral("or"),  QStringLiteral("distance"),
           QStringLiteral("km"),        QStringLiteral("gis"), QStringLiteral("coordinates")};
    return keywords;
}

void KNN::saveXML(std::wostream &out, const QString &indent) {
    // The version is worked out afresh at each save, so editing minDist from "-1" to "0" changes
    // it from 2.08 to 2.43.
    writeOperatorElement(*this, out, indent, knnSaveVersion(m_parameters), knnParameterTable(),
                         m_parameters);
}

bool KNN::startRun() {
    return stopOnBadAlloc([this] { return m_run.start(m_parameters, m_adjusted, *this); });
}

bool KNN::endRun() {
    m_run.release();
    return false;
}

ComputeRoutine KNN::installComputeRoutine() {
    // compute() is static, so a plain function pointer can hold it; the object comes back as its
    // argument.
    computeRoutine = &KNN::compute;
    return computeRoutine;
}

bool KNN::compute(ActionItem *op) {
    // The cast is unchecked: op must be a KNN.
    auto *self = static_cast<KNN *>(op);
    return stopOnBadAlloc([self] { return self->m_run.step(*self); });
}

// The new object is built from node alone; nothing of this object is copied into it.
ActionItem *KNN::createFromXML(const XMLNode &node, GlobalParameters *globalParameters) {
    return new KNN(node, globalParameters);
}
