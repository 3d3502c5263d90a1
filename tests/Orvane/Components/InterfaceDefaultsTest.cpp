#include "Orvane/Components/InterfaceDefaults.h"

#include <QtCore/QDir>
#include <gtest/gtest.h>

using namespace orvane;

TEST(InterfaceDefaults, OneSharedStandardStore)
{
    // The test program gives the run its own configuration folder before any widget asks for the store, so
    // whichever test asks first, the store is the standard one under that folder.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(config.isEmpty());
    const platform::UserDefaults &defaults = interfaceDefaults();

    EXPECT_EQ(&defaults, &interfaceDefaults());
    EXPECT_EQ(defaults.filePath(), QDir(config).filePath(QStringLiteral("Orvane/defaults.json")));
    const QString key = QStringLiteral("Orvane.interfaceDefaultsTest");
    ASSERT_TRUE(defaults.set(key, 280.5));
    EXPECT_EQ(interfaceDefaults().doubleValue(key), std::optional<double>(280.5));
    EXPECT_EQ(platform::UserDefaults(defaults.filePath()).doubleValue(key), std::optional<double>(280.5));
    EXPECT_TRUE(defaults.remove(key));
}
