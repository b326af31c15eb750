// SPDX-License-Identifier: LicenseRef-Koralith
// Every operator of the built module has a help page, and the page describes every parameter the
// operator reads, no more and no less.
#include "host/services/element_file.h"
#include "host/services/operator_help.h"
#include "host/services/plugin_loader.h"

#include "plugin/contract/action_item.h"
#include "plugin/contract/xml_node.h"

#include <QCoreApplication>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct ParameterHelp {
    QString type;
    QString byDefault;
    QString allowed;
    QString meaning;
};

// A parameter's entry: "  name  (type; default value; allowed values)", then its meaning on the
// lines indented below it.
QMap<QString, ParameterHelp> parameterEntries(const QString &page) {
    static const QRegularExpression heading(
        QStringLiteral("^  ([A-Za-z][A-Za-z0-9_]*)  \\(([^;]+); default ([^;]+); (.+)\\)$"));
    QMap<QString, ParameterHelp> entries;
    const QStringList lines = page.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = heading.match(lines[i]);
        if (!match.hasMatch())
            continue;
        ParameterHelp help{match.captured(2), match.captured(3), match.captured(4), QString()};
        for (int j = i + 1; j < lines.size() && lines[j].startsWith(QLatin1String("      ")); ++j)
            help.meaning += lines[j].trimmed() + QLatin1Char(' ');
        entries.insert(match.captured(1), help);
    }
    return entries;
}

// The names the operator asks its element for when it is loaded: its parameters.
QStringList parametersRead(ActionItem &prototype) {
    QString error;
    const XMLNode element = composedElement(QString::fromUtf8(prototype.getName()), {}, {}, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ElementReading reading;
    std::unique_ptr<ActionItem> op(operatorFromElement(prototype, element, &reading));
    EXPECT_NE(op, nullptr);
    return reading.askedNames;
}

} // namespace

TEST(OperatorHelp, DescribesEveryParameterEachOperatorReads) {
    PluginLoader loader;
    QString error;
    ASSERT_TRUE(loader.load(QStringLiteral(KORALITH_PLUGIN_PATH), &error)) << error.toStdString();
    ASSERT_FALSE(loader.operators().empty());
    for (const auto &prototype : loader.operators()) {
        const QString name = QString::fromUtf8(prototype->getName());
        SCOPED_TRACE(name.toStdString());
        const QString page = operatorHelpText(*prototype, &error);
        ASSERT_FALSE(page.isNull()) << error.toStdString();
        EXPECT_TRUE(page.startsWith(name + QLatin1Char(':')));

        const QStringList read = parametersRead(*prototype);
        ASSERT_FALSE(read.isEmpty());
        const QMap<QString, ParameterHelp> entries = parameterEntries(page);
        for (const QString &parameter : read) {
            SCOPED_TRACE(parameter.toStdString());
            ASSERT_TRUE(entries.contains(parameter)) << "no help entry";
            const ParameterHelp &help = entries[parameter];
            EXPECT_FALSE(help.type.trimmed().isEmpty());
            EXPECT_FALSE(help.byDefault.trimmed().isEmpty());
            EXPECT_FALSE(help.allowed.trimmed().isEmpty());
            EXPECT_GE(help.meaning.size(), 20) << "the meaning is missing";
        }
        // An entry for a parameter the operator no longer reads would mislead.
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            EXPECT_TRUE(read.contains(it.key())) << it.key().toStdString() << " is not read";
    }
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
