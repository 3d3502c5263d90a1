/*
 * Checks how BuildService turns xcodebuild-style settings into an application's location and
 * launch values. parseBuildSettings picks one dictionary from a JSON array, locateApplication
 * derives file URLs from such a dictionary, and expandBuildVariables and makeLaunchValues fill its
 * values into references. File-local helpers build the JSON and a valid baseline dictionary that
 * tests alter. Refusals are compared by exact text, so a reworded message in BuildService breaks
 * these tests.
 */
#include "OrvaneHarnessCore/Build/BuildService.h"

#include "OrvaneHarnessCore/Projects/AppScheme.h"
#include "OrvaneHarnessCore/Projects/AppTarget.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;
using testing_support::harnessErrorText;
using Settings = BuildService::BuildSettings;

namespace {

// extra is merged last, so a test can add a key such as MARK or replace a standard one.
nlohmann::json entry(const QString &target, const QString &project, const nlohmann::json &extra = nlohmann::json::object())
{
    nlohmann::json settings = {{"TARGET_NAME", target.toStdString()}, {"PROJECT_FILE_PATH", project.toStdString()}};
    settings.update(extra);
    return {{"target", target.toStdString()}, {"buildSettings", settings}};
}

// Braces around one json value would copy it instead of making an array of it.
QByteArray output(std::initializer_list<nlohmann::json> entries) { return QByteArray::fromStdString(nlohmann::json(nlohmann::json::array_t(entries)).dump()); }

// Valid as it stands for the mac destination, so a test that changes one key knows what caused the
// refusal. With iphoneos it still has the Contents plist path of a Mac bundle.
Settings appSettings(const QString &platformName = QStringLiteral("macosx"))
{
    return {{QStringLiteral("PLATFORM_NAME"), platformName},
            {QStringLiteral("PRODUCT_TYPE"), QStringLiteral("com.apple.product-type.application")},
            {QStringLiteral("TARGET_BUILD_DIR"), QStringLiteral("/dd/Build/Products/Debug")},
            {QStringLiteral("FULL_PRODUCT_NAME"), QStringLiteral("MyApp.app")},
            {QStringLiteral("INFOPLIST_PATH"), QStringLiteral("MyApp.app/Contents/Info.plist")}};
}

} // namespace

TEST(BuildSettings, ChoosesTheTargetOfItsOwnProjectThroughSymbolicLinks)
{
    // The folders must exist, because a symbolic link can be resolved only against the file
    // system, not by comparing path text.
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("real/One.xcodeproj"));
    QDir(root.path()).mkpath(QStringLiteral("other/Two.xcodeproj"));
    QFile::link(root.filePath(QStringLiteral("real")), root.filePath(QStringLiteral("link")));
    const AppTarget target(QStringLiteral("T1"), QUrl::fromLocalFile(root.filePath(QStringLiteral("real/One.xcodeproj"))), QStringLiteral("App"),
                           QStringLiteral("com.apple.product-type.application"), {QStringLiteral("Debug")});

    // The first entry has another project, the second has no settings and is passed over, the last
    // has another target. The third matches once link/./One.xcodeproj resolves to
    // real/One.xcodeproj, and MARK shows which dictionary came back.
    const Settings chosen = BuildService::parseBuildSettings(
        output({entry(QStringLiteral("App"), root.filePath(QStringLiteral("other/Two.xcodeproj")), {{"MARK", "other"}}),
                {{"noSettings", true}},
                entry(QStringLiteral("App"), root.filePath(QStringLiteral("link/./One.xcodeproj")), {{"MARK", "mine"}}),
                entry(QStringLiteral("AppTests"), root.filePath(QStringLiteral("real/One.xcodeproj")))}),
        target);
    EXPECT_EQ(chosen.value(QStringLiteral("MARK")), QStringLiteral("mine"));

    const QString notUnique = QStringLiteral("Build settings did not uniquely identify the selected target and owning project");
    // A document that is not an array of objects is invalid; a well-formed array with no match or
    // two is not unique. The two matches name one project by its real path and by the link.
    const struct {
        QByteArray text;
        const char *message;
    } failures[] = {
        {"[]", "Build settings did not uniquely identify the selected target and owning project"},
        {"{}", "Invalid build settings JSON"},
        {"[{}, 3]", "Invalid build settings JSON"},
        {output({entry(QStringLiteral("App"), root.filePath(QStringLiteral("real/One.xcodeproj"))),
                 entry(QStringLiteral("App"), root.filePath(QStringLiteral("link/One.xcodeproj")))}),
         "Build settings did not uniquely identify the selected target and owning project"},
        // A dictionary with a value that is not text is not a settings dictionary.
        {output({entry(QStringLiteral("App"), root.filePath(QStringLiteral("real/One.xcodeproj")), {{"COUNT", 3}})}),
         "Build settings did not uniquely identify the selected target and owning project"},
    };
    for (const auto &f : failures)
        EXPECT_EQ(harnessErrorText([&] { BuildService::parseBuildSettings(f.text, target); }), QString::fromUtf8(f.message)) << f.text.constData();
    // Text that is not JSON leaves as the library's parse_error, so callers meet two kinds of
    // exception.
    EXPECT_THROW(BuildService::parseBuildSettings("[", target), nlohmann::json::parse_error);
}

TEST(BuildSettings, LocatesTheApplicationOrSaysWhyNot)
{
    // Both paths are joined to TARGET_BUILD_DIR. The application URL needs its trailing slash,
    // since QUrl equality tells the two forms apart.
    const auto located = BuildService::locateApplication(appSettings(), BuildService::Destination::mac);
    EXPECT_EQ(located.application, QUrl::fromLocalFile(QStringLiteral("/dd/Build/Products/Debug/MyApp.app/")));
    EXPECT_EQ(located.infoPlist, QUrl::fromLocalFile(QStringLiteral("/dd/Build/Products/Debug/MyApp.app/Contents/Info.plist")));

    const QString mac = QStringLiteral("Build settings did not identify a macOS application");
    const QString device = QStringLiteral("Build settings did not identify a physical iOS application");
    // The last case begins with MyApp.app/ as text yet resolves to
    // /dd/Build/Products/Debug/Info.plist, so the plist check must use the cleaned path and not a
    // bare prefix.
    const struct {
        const char *key;
        std::optional<const char *> value; // absent: removed
        BuildService::Destination destination;
        QString message;
    } cases[] = {
        {"PLATFORM_NAME", "iphonesimulator", BuildService::Destination::device, device},
        {"PLATFORM_NAME", "macosx", BuildService::Destination::device, device},
        {"PLATFORM_NAME", std::nullopt, BuildService::Destination::mac, mac},
        {"PRODUCT_TYPE", "com.apple.product-type.framework", BuildService::Destination::mac, mac},
        {"TARGET_BUILD_DIR", "relative/dir", BuildService::Destination::mac, mac},
        {"FULL_PRODUCT_NAME", "MyApp.framework", BuildService::Destination::mac, mac},
        {"FULL_PRODUCT_NAME", "sub/MyApp.app", BuildService::Destination::mac, mac},
        {"INFOPLIST_PATH", std::nullopt, BuildService::Destination::mac, mac},
        {"INFOPLIST_PATH", "Other.app/Info.plist", BuildService::Destination::mac,
         QStringLiteral("Built information plist is outside the selected application")},
        {"INFOPLIST_PATH", "MyApp.app/../Info.plist", BuildService::Destination::mac,
         QStringLiteral("Built information plist is outside the selected application")},
    };
    for (const auto &c : cases) {
        // The baseline platform follows the destination, so cases about other keys are not refused
        // for their platform.
        Settings settings = appSettings(c.destination == BuildService::Destination::mac ? QStringLiteral("macosx") : QStringLiteral("iphoneos"));
        if (c.value) settings.insert(QLatin1String(c.key), QLatin1String(*c.value));
        else settings.remove(QLatin1String(c.key));
        EXPECT_EQ(harnessErrorText([&] { BuildService::locateApplication(settings, c.destination); }), c.message) << c.key;
    }
    // An iOS bundle is flat, with Info.plist directly inside it.
    Settings iosSettings = appSettings(QStringLiteral("iphoneos"));
    iosSettings.insert(QStringLiteral("INFOPLIST_PATH"), QStringLiteral("MyApp.app/Info.plist"));
    EXPECT_EQ(BuildService::locateApplication(iosSettings, BuildService::Destination::device).infoPlist,
              QUrl::fromLocalFile(QStringLiteral("/dd/Build/Products/Debug/MyApp.app/Info.plist")));
}

TEST(BuildSettings, ExpandsReferencesOnceFromTheSettings)
{
    // Replaced text is not scanned again: $(LOOP) becomes the literal $(PRODUCT_NAME), not Demo.
    // With a single pass, settings that refer to each other cannot loop for ever.
    const Settings settings{{QStringLiteral("PRODUCT_NAME"), QStringLiteral("Demo")}, {QStringLiteral("LOOP"), QStringLiteral("$(PRODUCT_NAME)")}};
    // A dollar sign without a bracket after it is plain text, so $$(PRODUCT_NAME) keeps its first
    // one. An unclosed reference is kept as typed.
    const struct {
        const char *value;
        const char *expanded;
    } cases[] = {
        {"--name=$(PRODUCT_NAME)-${PRODUCT_NAME}", "--name=Demo-Demo"},
        {"$$(PRODUCT_NAME)", "$Demo"},
        {"$(PRODUCT_NAME", "$(PRODUCT_NAME"},
        {"$(LOOP)", "$(PRODUCT_NAME)"},
        {"plain", "plain"},
        {"", ""},
        {"${PRODUCT_NAME}${PRODUCT_NAME}", "DemoDemo"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BuildService::expandBuildVariables(QString::fromUtf8(c.value), settings), QString::fromUtf8(c.expanded)) << c.value;
    // A closed reference that names no setting is an error, and :lower is not accepted as a
    // modifier. The message quotes the whole value, not just the reference.
    for (const char *unknown : {"$(PRODUCT_NAME:lower)", "a $(PRODUCT_NAME) b ${NOPE}"})
        EXPECT_EQ(harnessErrorText([&] { BuildService::expandBuildVariables(QString::fromUtf8(unknown), settings); }),
                  QStringLiteral("A launch argument or environment value contains an unsupported build variable: ") + QString::fromUtf8(unknown));
}

TEST(BuildSettings, LaunchValuesJoinTheSchemeAndTheRequest)
{
    const Settings settings{{QStringLiteral("PRODUCT_NAME"), QStringLiteral("Demo")}};
    AppScheme scheme;
    scheme.arguments = {QStringLiteral("--app=$(PRODUCT_NAME)")};
    scheme.environment = {{QStringLiteral("MODE"), QStringLiteral("scheme")}, {QStringLiteral("NAME"), QStringLiteral("${PRODUCT_NAME}")}};
    // Scheme arguments come first and both lists are expanded. Environments are merged by name
    // with the request winning, and its values stay literal: expanding $(NOT_EXPANDED) would have
    // raised the unsupported variable error.
    const auto values = BuildService::makeLaunchValues(scheme, {QStringLiteral("--extra"), QStringLiteral("$(PRODUCT_NAME)")},
                                                       {{QStringLiteral("MODE"), QStringLiteral("$(NOT_EXPANDED)")}}, settings);
    EXPECT_EQ(values.arguments, (QStringList{QStringLiteral("--app=Demo"), QStringLiteral("--extra"), QStringLiteral("Demo")}));
    EXPECT_EQ(values.environment,
              (QMap<QString, QString>{{QStringLiteral("MODE"), QStringLiteral("$(NOT_EXPANDED)")}, {QStringLiteral("NAME"), QStringLiteral("Demo")}}));

    const QString invalid = QStringLiteral("Invalid application argument or environment value");
    // Environment entries reach a process as NUL-terminated NAME=value strings, so an empty name,
    // an equals sign in a name or a NUL anywhere cannot be passed on faithfully.
    AppScheme bad;
    bad.environment = {{QStringLiteral("A=B"), QStringLiteral("x")}};
    EXPECT_EQ(harnessErrorText([&] { BuildService::makeLaunchValues(bad, {}, {}, settings); }), invalid);
    EXPECT_EQ(harnessErrorText([&] { BuildService::makeLaunchValues(AppScheme(), {QStringLiteral("a") + QChar(u'\0')}, {}, settings); }), invalid);
    EXPECT_EQ(harnessErrorText([&] { BuildService::makeLaunchValues(AppScheme(), {}, {{QString(), QStringLiteral("x")}}, settings); }), invalid);
    EXPECT_EQ(harnessErrorText([&] { BuildService::makeLaunchValues(AppScheme(), {}, {{QStringLiteral("K"), QString(QChar(u'\0'))}}, settings); }),
              invalid);
}
