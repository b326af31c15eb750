// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/plugin_loader.h"

#include "plugin/contract/action_item.h"
#include "plugin/contract/plugin_interface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPluginLoader>

namespace {

// A module that answers more operators than this is broken, not generous.
constexpr int kMaxOperators = 1000;

// The module's file name without suffix, used for both folders modulePath looks in; it must match
// the built file letter for letter.
const char kModuleName[] = "KoralithPluginAssignementSolver";

} // namespace

QString modulePath(const QString &given) {
    if (!given.isEmpty())
        return given;
    const QString fromEnvironment = qEnvironmentVariable("KORALITH_PLUGIN");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QDir programs(QCoreApplication::applicationDirPath());
    const QString built
        = programs.filePath(QStringLiteral("../plugins/") + QLatin1String(kModuleName));
    const QString installed = programs.filePath(QStringLiteral("../lib/koralith/plugins/")
                                                + QLatin1String(kModuleName));
    // The build tree's module wins, so a build beside an installed copy runs what it built.
    const QString suffix = QStringLiteral(".so");
    if (!QFileInfo::exists(built + suffix) && QFileInfo::exists(installed + suffix))
        return installed;
    // Also the answer when neither file exists, so load's error then names the build tree's path.
    return built;
}

PluginLoader::PluginLoader() = default;

PluginLoader::~PluginLoader() = default;

// Reads the text as key=value lines in whatever order and skips a line without '='; a repeated key
// keeps its last value. Both keys are needed: a missing one leaves its string empty, which fails
// the test for it.
bool PluginLoader::checkVerificationData(const QString &text, QString *error) {
    QString pattern;
    QString version;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        if (key == QLatin1String("pattern"))
            pattern = line.mid(equals + 1);
        else if (key == QLatin1String("version"))
            version = line.mid(equals + 1);
    }
    if (pattern != QLatin1String("QT_PLUGIN_VERIFICATION_DATA")) {
        *error = QStringLiteral("its verification data do not start with the expected pattern");
        return false;
    }
    bool ok = false;
    // Only the major number is compared: "version=6.5.2" gives 6, which suits a host built with
    // another Qt 6.
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("its verification data name no Qt version");
        return false;
    }
    if (major != QT_VERSION_MAJOR) {
        *error = QStringLiteral("it was built against Qt %1, this host runs Qt %2")
                     .arg(version, QString::fromLatin1(qVersion()));
        return false;
    }
    return true;
}

bool PluginLoader::load(const QString &givenPath, QString *error) {
    // QPluginLoader looks for relative names in Qt's plug-in folders, not the working folder.
    const QString path = QDir::cleanPath(QFileInfo(givenPath).absoluteFilePath());
    auto refuse = [&](const QString &why) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    };
    // Emptied before the first step that can fail, so a refused load leaves no operators from an
    // earlier one. Pointers that find gave out end here.
    m_operators.clear();
    m_plugin = nullptr;

    // The verification text is read through QLibrary first, so a module for another major Qt is
    // refused before QPluginLoader creates its object. Neither local loader unloads the module
    // when it is destroyed, so the instance and the operators' code outlive this call.
    QLibrary library(path);
    if (!library.load())
        return refuse(library.errorString());
    using Query = const char *(*)();
    auto query = reinterpret_cast<Query>(library.resolve("qt_plugin_query_verification_data"));
    if (!query)
        return refuse(QStringLiteral("not a Koralith plug-in: it has no verification data"));
    QString why;
    if (!checkVerificationData(QString::fromLatin1(query()), &why))
        return refuse(QStringLiteral("refused: ") + why);

    QPluginLoader loader(path);
    QObject *instance = loader.instance();
    if (!instance)
        return refuse(loader.errorString());
    m_plugin = qobject_cast<KoralithPluginInterface *>(instance);
    if (!m_plugin)
        return refuse(QStringLiteral("its plug-in object does not implement %1")
                          .arg(QLatin1String(KoralithPluginInterface_iid)));
    // The first null ends the list, so an operator's place in m_operators is its index in the
    // module. A null at index 0 still counts as a successful load, with no operators.
    for (int index = 0; index < kMaxOperators; ++index) {
        ActionItem *op = m_plugin->createAction(index, 0);
        if (!op)
            break;
        m_operators.emplace_back(op);
    }
    return true;
}

ActionItem *PluginLoader::find(const QString &name) const {
    // The match is exact and case-sensitive; of two operators with the same name, the lower index
    // wins.
    for (const auto &op : m_operators) {
        if (QString::fromUtf8(op->getName()) == name)
            return op.get();
    }
    return nullptr;
}

QStringList PluginLoader::operatorNames() const {
    QStringList names;
    for (const auto &op : m_operators)
        names.append(QString::fromUtf8(op->getName()));
    return names;
}
