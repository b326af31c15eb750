// SPDX-License-Identifier: LicenseRef-Koralith
// Loads a plug-in module, checks it was built for this host's Qt, and lists its operators.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class ActionItem;
class KoralithPluginInterface;

/// The module a host loads when it is not told which: given when not empty, else the
/// environment's KORALITH_PLUGIN, else the module beside the program: ../plugins in the build
/// tree, ../lib/koralith/plugins where make install put it. Without the platform's suffix, which
/// QLibrary adds.
QString modulePath(const QString &given);

/// The module stays loaded for the life of the process: operators run its code.
class PluginLoader {
public:
    PluginLoader();
    ~PluginLoader();
    PluginLoader(const PluginLoader &) = delete;
    PluginLoader &operator=(const PluginLoader &) = delete;

    /// Loads the module at path, checks its verification data, casts its instance to
    /// KoralithPluginInterface and creates one operator per index (0, 1, ... until null).
    /// False with *error set (one line) when any step fails.
    bool load(const QString &path, QString *error);

    KoralithPluginInterface *plugin() const { return m_plugin; }
    /// The operators with default parameters, by registry index; owned by the loader.
    const std::vector<std::unique_ptr<ActionItem>> &operators() const { return m_operators; }
    /// The operator of that name, or null.
    ActionItem *find(const QString &name) const;
    QStringList operatorNames() const;

    /// Checks a module's verification text against this host; false with *error when refused.
    static bool checkVerificationData(const QString &text, QString *error);

private:
    KoralithPluginInterface *m_plugin = nullptr;
    std::vector<std::unique_ptr<ActionItem>> m_operators;
};
