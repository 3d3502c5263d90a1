#include "Orvane/Components/InterfaceDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

TEST(InterfaceDefaults, OneSharedStandardStore)
{
    QTemporaryDir config;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const platform::UserDefaults &defaults = interfaceDefaults();
    if (saved.isNull()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", saved);

    EXPECT_EQ(&defaults, &interfaceDefaults());
    EXPECT_EQ(defaults.filePath(), QDir(config.path()).filePath(QStringLiteral("Orvane/defaults.json")));
    ASSERT_TRUE(defaults.set(QStringLiteral("Orvane.projectRailWidth"), 280.5));
    EXPECT_EQ(interfaceDefaults().doubleValue(QStringLiteral("Orvane.projectRailWidth")), std::optional<double>(280.5));
    EXPECT_EQ(platform::UserDefaults(defaults.filePath()).doubleValue(QStringLiteral("Orvane.projectRailWidth")),
              std::optional<double>(280.5));
}
