/*
 * Checks toolchains, derived data folders, devices and destinations through equality, hashes, JSON
 * round trips and small tables of cases. Expected folders go through folder(), because QUrl
 * compares the path text and a missing final slash would make two URLs differ. The derived data
 * tests read the process environment and one of them rewrites XDG_CACHE_HOME, so that variable is
 * state shared with whatever else runs in the process. A fake preference reader stands in wherever
 * a test has to choose the stored value.
 */
#include "OrvaneHarnessCore/Projects/AppDestination.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"
#include "OrvaneHarnessCore/Projects/XcodeDerivedData.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <gtest/gtest.h>

using namespace orvane;
using nlohmann::json;

namespace {

// Gives the same answer to every lookup and notes what was asked, so a test can check both the
// result and the question.
class FixedPreferences final : public PreferenceReading {
public:
    explicit FixedPreferences(std::optional<QString> value) : m_value(std::move(value)) {}
    std::optional<QString> string(const QString &domain, const QString &key) const override
    {
        asked.push_back(domain + QLatin1Char(' ') + key);
        return m_value;
    }
    // Mutable because string() is const. Entries are "domain key" in call order, so comparing the
    // whole list also catches an extra lookup.
    mutable QStringList asked;

private:
    std::optional<QString> m_value;
};

// The identifier and the UDID differ, so mixing them up fails the "udid" check in the destination
// JSON test. The optional fields start out absent.
AppDevice device(QString platform, bool physical)
{
    return AppDevice{QStringLiteral("00008101-000A"), QStringLiteral("00008101-000A-UDID"), QStringLiteral("Phone"), std::move(platform),
                     std::nullopt, physical, std::nullopt, std::nullopt};
}

QUrl folder(const QString &path)
{
    return QUrl::fromLocalFile(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
}

} // namespace

TEST(Toolchain, StandardizesWithoutResolvingLinks)
{
    const Toolchain plain(QUrl::fromLocalFile(QStringLiteral("/Applications/Xcode.app/Contents/Developer")));
    // "." drops out and "Other/.." cancels itself, which leaves the path of `plain`.
    const Toolchain dotted(QUrl::fromLocalFile(QStringLiteral("/Applications/./Other/../Xcode.app/Contents/Developer")));
    EXPECT_EQ(dotted.developerDirectory, plain.developerDirectory);
    EXPECT_EQ(dotted, plain);
    // Equal values must hash alike, or a QHash keyed by toolchain would miss the dotted spelling.
    EXPECT_EQ(qHash(dotted), qHash(plain));

    // /proc/self is a link; a toolchain keeps it as given.
    EXPECT_EQ(Toolchain(QUrl::fromLocalFile(QStringLiteral("/proc/self"))).developerDirectory, QUrl::fromLocalFile(QStringLiteral("/proc/self")));
}

TEST(Toolchain, Environment)
{
    const Toolchain toolchain(QUrl::fromLocalFile(QStringLiteral("/opt/Xcode.app/Contents/Developer/")));
    // LC_ALL and DEVELOPER_DIR are already set here to show that the toolchain replaces them,
    // while PATH passes through untouched.
    const QMap<QString, QString> process{{QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8")},
                                         {QStringLiteral("DEVELOPER_DIR"), QStringLiteral("/elsewhere")},
                                         {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    const QMap<QString, QString> expected{{QStringLiteral("LC_ALL"), QStringLiteral("C")},
                                          {QStringLiteral("DEVELOPER_DIR"), QStringLiteral("/opt/Xcode.app/Contents/Developer")},
                                          {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    EXPECT_EQ(toolchain.environment(process), expected);

    // Without an argument the variables come from the running process. If HOME is unset, both
    // sides of its check are empty and still agree.
    const QMap<QString, QString> fromProcess = toolchain.environment();
    EXPECT_EQ(fromProcess.value(QStringLiteral("LC_ALL")), QStringLiteral("C"));
    EXPECT_EQ(fromProcess.value(QStringLiteral("DEVELOPER_DIR")), QStringLiteral("/opt/Xcode.app/Contents/Developer"));
    EXPECT_EQ(fromProcess.value(QStringLiteral("HOME")), qEnvironmentVariable("HOME"));
}

TEST(Toolchain, Json)
{
    const Toolchain toolchain(QUrl::fromLocalFile(QStringLiteral("/opt/Xcode.app/Contents/Developer/")));
    const json written = toolchain;
    // The URL keeps its final slash in JSON, whereas DEVELOPER_DIR above is written without one.
    EXPECT_EQ(written, json({{"developerDirectory", "file:///opt/Xcode.app/Contents/Developer/"}}));
    EXPECT_EQ(written.get<Toolchain>(), toolchain);
    // A missing key and a null value both throw, so no toolchain with an empty directory comes out
    // of bad JSON.
    EXPECT_THROW(json::object().get<Toolchain>(), json::exception);
    EXPECT_THROW(json({{"developerDirectory", nullptr}}).get<Toolchain>(), json::exception);
}

TEST(XcodeDerivedData, ResolvesThePreference)
{
    const QString home = QDir::homePath();
    // Kept for the restore at the end. Only EXPECT checks lie in between, since a failing ASSERT
    // would return early and leave the variable changed for later tests.
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_CACHE_HOME");
    const QUrl fallback = folder(home + QStringLiteral("/.cache/Orvane/DerivedData"));
    EXPECT_EQ(XcodeDerivedData::defaultLocation(), fallback);
    // The cache folder counts only when absolute.
    qputenv("XDG_CACHE_HOME", "/tmp/cache-home/");
    // The slash that ends the variable is not doubled in the result.
    EXPECT_EQ(XcodeDerivedData::defaultLocation(), folder(QStringLiteral("/tmp/cache-home/Orvane/DerivedData")));
    qputenv("XDG_CACHE_HOME", "relative/cache");
    EXPECT_EQ(XcodeDerivedData::defaultLocation(), fallback);
    // The rows below expect `fallback`, which holds only while no absolute cache folder is set.
    qunsetenv("XDG_CACHE_HOME");

    struct Case {
        std::optional<QString> preference;
        QUrl expected;
    };
    // "~" expands only when it stands alone or before a slash, so "~other/DD" counts as not
    // absolute, just like "Builds/DD". Both fall back to the default, as do an empty and an absent
    // preference.
    const Case cases[] = {
        {QStringLiteral("~/Builds/DD"), folder(home + QStringLiteral("/Builds/DD"))},
        {QStringLiteral("~"), folder(home)},
        {QStringLiteral("/Volumes/Fast/./DD/../Derived"), folder(QStringLiteral("/Volumes/Fast/Derived"))},
        {QStringLiteral("/Volumes/Fast/DD/"), folder(QStringLiteral("/Volumes/Fast/DD"))},
        {QStringLiteral("Builds/DD"), fallback},
        {QStringLiteral("~other/DD"), fallback},
        {QString(), fallback},
        {std::nullopt, fallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preference.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(XcodeDerivedData::resolve(c.preference), c.expected);
        // Reading through a preference reader must give the same folder as resolving the text
        // directly.
        EXPECT_EQ(XcodeDerivedData::location(FixedPreferences(c.preference)), c.expected);
    }
    // A null array means the variable was unset before, and then it stays unset instead of
    // becoming empty.
    if (!cacheHome.isNull()) qputenv("XDG_CACHE_HOME", cacheHome);
}

TEST(XcodeDerivedData, ReadsXcodesPreference)
{
    // A reader answers absent for a value that is not text, such as a number.
    FixedPreferences preferences(std::nullopt);
    EXPECT_EQ(XcodeDerivedData::location(preferences), XcodeDerivedData::defaultLocation());
    // The list has exactly one entry, so location() asks once and for nothing else.
    EXPECT_EQ(preferences.asked, QStringList({QStringLiteral("com.apple.dt.Xcode IDECustomDerivedDataLocation")}));

    // Linux has no store for Xcode's domain.
    EXPECT_EQ(SystemPreferenceReader().string(QStringLiteral("com.apple.dt.Xcode"), QStringLiteral("IDECustomDerivedDataLocation")), std::nullopt);
    EXPECT_EQ(XcodeDerivedData::location(), XcodeDerivedData::defaultLocation());
}

TEST(AppDevice, SupportedDevices)
{
    struct Case {
        AppDevice device;
        bool supported;
        bool mac;
    };
    // Support takes a physical device and the exact spelling "iOS" or "macOS", so "ios" fails.
    // isMac() looks at the platform alone, which is why a simulated macOS device is a Mac but not
    // supported.
    const Case cases[] = {
        {device(QStringLiteral("iOS"), true), true, false},
        {device(QStringLiteral("iOS"), false), false, false},
        {device(QStringLiteral("macOS"), true), true, true},
        {device(QStringLiteral("macOS"), false), false, true},
        {device(QStringLiteral("ios"), true), false, false},
        {device(QStringLiteral("watchOS"), true), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device.platform.toStdString() + (c.device.isPhysical ? " physical" : " simulated"));
        EXPECT_EQ(c.device.isSupported(), c.supported);
        EXPECT_EQ(c.device.isMac(), c.mac);
    }
}

TEST(AppDevice, Json)
{
    const AppDevice minimal = device(QStringLiteral("iOS"), true);
    const json writtenMinimal = minimal;
    // Absent optional fields are left out, not written as null, so only the five required keys
    // remain. The full device below adds three and reaches eight.
    EXPECT_EQ(writtenMinimal.size(), 5u);
    EXPECT_FALSE(writtenMinimal.contains("operatingSystem"));
    EXPECT_EQ(writtenMinimal.get<AppDevice>(), minimal);

    AppDevice full = minimal;
    full.operatingSystem = QStringLiteral("17.4");
    full.connectionState = QStringLiteral("connected");
    full.developerMode = QStringLiteral("enabled");
    const json writtenFull = full;
    EXPECT_EQ(writtenFull.size(), 8u);
    EXPECT_EQ(writtenFull.get<AppDevice>(), full);
    EXPECT_NE(full, minimal);
    // Unequal values may share a hash in general. For these two it shows that the optional fields
    // take part in it.
    EXPECT_NE(qHash(full), qHash(minimal));

    json nulls = writtenMinimal;
    // Reading is more lenient than writing: null in an optional field counts as absent.
    nulls["connectionState"] = nullptr;
    EXPECT_EQ(nulls.get<AppDevice>(), minimal);
    json mistyped = writtenMinimal;
    // The text "true" is not converted to a boolean, so a wrong type in a required field throws.
    mistyped["isPhysical"] = "true";
    EXPECT_THROW(mistyped.get<AppDevice>(), json::exception);
}

TEST(AppDestination, Runnable)
{
    const AppDestination runnable{QStringLiteral("00008101-000A"), QStringLiteral("Phone"), QStringLiteral("iOS"),
                                  device(QStringLiteral("iOS"), true), std::nullopt};
    // Each copy breaks one condition of the runnable destination: no reason against it, a device
    // present, and that device supported.
    AppDestination unavailable = runnable;
    unavailable.unavailableReason = QStringLiteral("The device is locked.");
    AppDestination withoutDevice = runnable;
    withoutDevice.device.reset();
    AppDestination simulator = runnable;
    // The destination still says iOS. Only the simulated device inside makes it unfit to run.
    simulator.device = device(QStringLiteral("iOS"), false);

    EXPECT_TRUE(runnable.isRunnable());
    EXPECT_FALSE(unavailable.isRunnable());
    EXPECT_FALSE(withoutDevice.isRunnable());
    EXPECT_FALSE(simulator.isRunnable());
    EXPECT_NE(simulator, runnable);
}

TEST(AppDestination, Json)
{
    AppDestination destination{QStringLiteral("00008101-000A"), QStringLiteral("Phone"), QStringLiteral("iOS"),
                               device(QStringLiteral("iOS"), true), QStringLiteral("The device is locked.")};
    const json written = destination;
    EXPECT_EQ(written.at("device").at("udid"), "00008101-000A-UDID");
    EXPECT_EQ(written.get<AppDestination>(), destination);
    EXPECT_EQ(qHash(written.get<AppDestination>()), qHash(destination));

    destination.device.reset();
    destination.unavailableReason.reset();
    const json bare = destination;
    // With both optional members reset their keys vanish, and reading the three that remain gives
    // back an equal value.
    EXPECT_EQ(bare, json({{"id", "00008101-000A"}, {"name", "Phone"}, {"platform", "iOS"}}));
    const AppDestination read = bare.get<AppDestination>();
    EXPECT_FALSE(read.device.has_value());
    EXPECT_EQ(read, destination);

    json incompleteDevice = written;
    // A device that is present but incomplete fails the whole read. It is not treated as a missing
    // device.
    incompleteDevice["device"].erase("udid");
    EXPECT_THROW(incompleteDevice.get<AppDestination>(), json::exception);
}
