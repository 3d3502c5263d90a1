/*
 * Checks that the values read from an Xcode project are those the build would give: conditions,
 * references, inheritance between levels and configuration files are resolved before anything is
 * shown. Most tests write or copy a project into a scratch folder, read it through
 * ProjectDetailsReader and compare the resulting snapshot, flattened to plain strings so that a
 * failure is easy to read. A snapshot keeps three outcomes apart: the targets' values, settings
 * that could not be evaluated, and issues with whole files. Two tests skip the files and call the
 * name parser, the wildcard matcher and the evaluation directly.
 */
#include "OrvaneHarnessCore/ProjectDetails/BuildSettingEvaluation.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "ProjectDetailsTestSupport.h"

#include <QtCore/QMap>

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::S;
using project_details_testing::Scratch;

namespace {

// A project of one application target, App, in the project Proj, with Debug and Release at both levels:
// the project's configurations are based on "Project.xcconfig", the target's on "Target.xcconfig".
QByteArray projectFile(const QByteArray &projectSettings, const QByteArray &targetSettings)
{
    // The settings are spliced in as written, so they must already be property list syntax: each
    // entry ends in a semicolon, and a value holding a reference is quoted, as in
    // MARKETING_VERSION = "$(VERSION_MAJOR).$(VERSION_MINOR).0";
    const auto configuration = [](const char *id, const char *name, const char *base, const QByteArray &settings) {
        return QByteArray(id) + " = {isa = XCBuildConfiguration; name = " + name + "; baseConfigurationReference = " + base +
               "; buildSettings = {" + settings + "};};\n";
    };
    // Debug and Release get the same settings at each level, so a result can differ between them
    // only through a [config=...] condition or a reference to the configuration's name. Both file
    // references are relative to the group, which is why the tests write the xcconfig files beside
    // App.xcodeproj and not inside it.
    return "// !$*UTF8*$!\n{\narchiveVersion = 1;\nobjectVersion = 56;\nobjects = {\n"
           "P1 = {isa = PBXProject; buildConfigurationList = PL; mainGroup = G1; targets = (T1);};\n"
           "G1 = {isa = PBXGroup; children = (FP, FT); sourceTree = \"<group>\";};\n"
           "FP = {isa = PBXFileReference; path = Project.xcconfig; sourceTree = \"<group>\";};\n"
           "FT = {isa = PBXFileReference; path = Target.xcconfig; sourceTree = \"<group>\";};\n"
           "PL = {isa = XCConfigurationList; buildConfigurations = (PD, PR);};\n" +
           configuration("PD", "Debug", "FP", projectSettings) + configuration("PR", "Release", "FP", projectSettings) +
           "T1 = {isa = PBXNativeTarget; buildConfigurationList = TL; name = App; productType = \"com.apple.product-type.application\";};\n"
           "TL = {isa = XCConfigurationList; buildConfigurations = (TD, TR);};\n" +
           configuration("TD", "Debug", "FT", targetSettings) + configuration("TR", "Release", "FT", targetSettings) +
           "};\nrootObject = P1;\n}\n";
}

// What the pane shows of a target for a setting: its field, or its platforms for "platforms".
std::optional<QString> shown(const TargetDetails &target, const QString &key)
{
    // A field that is std::nullopt is passed on as such, so a caller can tell a setting without a
    // value from one whose value is an empty string.
    if (key == QLatin1String("MARKETING_VERSION")) return target.marketingVersion;
    if (key == QLatin1String("CURRENT_PROJECT_VERSION")) return target.buildNumber;
    if (key == QLatin1String("SWIFT_VERSION")) return target.swiftVersion;
    if (key == QLatin1String("PRODUCT_BUNDLE_IDENTIFIER")) return target.bundleIdentifier;
    // Not a build setting but the style and the team in one text. With both it reads "Manual ·
    // ABCDE12345"; with one of them, only that one is there, as in "Automatic".
    if (key == QLatin1String("signing")) return target.signing;
    // A key that matched none of the names above ends up here, so a new key needs its own branch
    // before this point or it is answered with the platforms.
    QStringList platforms;
    for (const PlatformDeployment &platform : target.platforms) {
        // The note is in brackets and only there when the platform has one: "iOS 17.0 (iPhone,
        // iPad)" against "macOS 14.0".
        platforms.push_back(platform.platform + QLatin1Char(' ') + platform.version + (platform.note ? QStringLiteral(" (") + *platform.note + QLatin1Char(')') : QString()));
    }
    // No platforms counts as no value. Joining an empty list would give an empty string, which is
    // not equal to the std::nullopt the rows expect.
    if (platforms.isEmpty()) return std::nullopt;
    return platforms.join(QStringLiteral(", "));
}

// One line per target: identity, version, build, Swift version, signing and platforms.
QMap<QString, QString> fieldLines(const ProjectDetailsSnapshot &snapshot)
{
    // Keyed by target name, so the order of the targets in the project does not matter to a
    // comparison. Two targets of the same name would leave a single line, the later one.
    QMap<QString, QString> lines;
    for (const TargetDetails &target : snapshot.targets) {
        // A missing value becomes "-", which keeps every line at six columns: a test target
        // without version or signing reads "com.example.switcher.tests | - | - | 5.0 | - | macOS
        // 10.12".
        lines.insert(target.name, QStringList{target.bundleIdentifier.value_or(S("-")), target.marketingVersion.value_or(S("-")),
                                              target.buildNumber.value_or(S("-")), target.swiftVersion.value_or(S("-")),
                                              target.signing.value_or(S("-")), shown(target, S("platforms")).value_or(S("-"))}
                                      .join(S(" | ")));
    }
    return lines;
}

// Copies a fixture into the scratch folder and reads the project there. The fixture's folder and
// its project must share one name: "Switcher" is read from Switcher/Switcher.xcodeproj.
ProjectDetailsSnapshot readCopied(Scratch &scratch, const QString &name)
{
    scratch.copyFixture(name, name);
    return ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(name + QLatin1Char('/') + name + QStringLiteral(".xcodeproj")))));
}

// Laid out as an updater framework commonly is: 21 targets and no value in the project file, every
// version and bundle identifier made of references along an include chain of configuration files.
TEST(BuildSettingEvaluation, AnUpdaterFrameworkShowsTheValuesTheBuildGives)
{
    Scratch scratch;
    const ProjectDetailsSnapshot snapshot = readCopied(scratch, S("Updater"));
    // Checked before the values, since a file or setting that could not be read would explain the
    // differences further down. The text after << is evaluated only on failure and then names the
    // cause.
    EXPECT_TRUE(snapshot.issues.isEmpty()) << snapshot.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(snapshot.unreadableSettings.isEmpty()) << snapshot.unreadableSettings.value(0).sentence.toStdString();
    // The targets differ only in their bundle identifier, so the five other columns are fixed
    // here. A "-" stands for a target without an identifier, as for the tools generate_appcast and
    // sign_update.
    const auto line = [](const char *bundle) {
        return S(bundle) + S(" | 2.7.0-beta.1 | 2047 | 5.0 | Manual | macOS 10.13");
    };
    // Several identifiers are made from a name that is not valid in one: a space has become a
    // hyphen, so "Bundle Tests" ends in "Bundle-Tests".
    const QMap<QString, QString> expected{
        {S("Autoupdate"), line("-")},
        {S("BinaryDeltaKit"), line("org.example-updater.BinaryDeltaKit")},
        {S("Bundle Tests"), line("org.example-updater.tests.Bundle-Tests")},
        {S("Downloader"), line("org.example-updater.downloader-spki")},
        {S("generate_appcast"), line("-")},
        {S("Installer"), line("org.example-updater.installer-spki")},
        {S("InstallerConnection"), line("org.example-updater.installerconnection-spki")},
        {S("InstallerStatus"), line("org.example-updater.installerstatus-spki")},
        {S("Relauncher"), line("org.example-updater.Updater-Relauncher")},
        {S("sign_update"), line("-")},
        {S("TestAppHelper"), line("org.example-updater.testapphelper-spki")},
        {S("UI Tests"), line("org.example-updater.tests.UI-Tests")},
        {S("Updater"), line("org.example-updater.Updater")},
        {S("Updater Helper"), line("org.example-updater.Updater-Helper")},
        {S("Updater Localizations"), line("org.example-updater.Updater-Localizations")},
        {S("Updater Resources"), line("org.example-updater.Updater-Resources-Data")},
        {S("Updater Test App"), line("org.example-updater.Updater-Test-App")},
        {S("Updater Unit Tests"), line("org.example-updater.tests.Updater-Unit-Tests")},
        {S("updater-cli"), line("org.example-updater.updater-cli")},
        {S("UpdaterCore"), line("org.example-updater.UpdaterCore")},
        {S("UpdaterUI"), line("org.example-updater.UpdaterUI")},
    };
    // Counted on the list itself, because the map built next would hide a target that shares its
    // name with another.
    EXPECT_EQ(snapshot.targets.size(), 21);
    const QMap<QString, QString> lines = fieldLines(snapshot);
    // Compared one by one so that a failure names its target. A target missing from the snapshot
    // yields an empty string here, which equals none of the expected lines.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) EXPECT_EQ(lines.value(it.key()), it.value()) << it.key().toStdString();
    // The loop looks only at expected names; the equal size is what rules out a target nobody
    // expected.
    EXPECT_EQ(lines.size(), expected.size());
    // Stays empty if no target has the name, and then the comparison fails instead of passing
    // unnoticed.
    std::optional<QString> display;
    for (const TargetDetails &target : snapshot.targets)
        if (target.name == QLatin1String("Updater Test App")) display = target.displayName;
    EXPECT_EQ(display, S("Updater Test App"));
    // ASSERT ends the test here if the list is empty, as first() below needs an element. The
    // project lists a platform once, however many of its targets are built for it.
    ASSERT_EQ(snapshot.platforms.size(), 1);
    EXPECT_EQ(snapshot.platforms.first().platform + S(" ") + snapshot.platforms.first().version, S("macOS 10.13"));
}

// A Mac app that sets no SDK at all: the build's default, macOS, makes its deployment targets count.
TEST(BuildSettingEvaluation, AnAppWithoutAnSDKIsReadForMacOS)
{
    Scratch scratch;
    const ProjectDetailsSnapshot snapshot = readCopied(scratch, S("Switcher"));
    EXPECT_TRUE(snapshot.issues.isEmpty()) << snapshot.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(snapshot.unreadableSettings.isEmpty()) << snapshot.unreadableSettings.value(0).sentence.toStdString();
    // The test target has a bundle identifier and a Swift version but no version, build or
    // signing, so absent values must not be filled in from the application beside it.
    const QMap<QString, QString> expected{
        {S("Switcher"), S("com.example.switcher | 7.24.0 | 7.24.0 | 5.0 | Automatic | macOS 10.13")},
        {S("unit-tests"), S("com.example.switcher.tests | - | - | 5.0 | - | macOS 10.12")},
    };
    EXPECT_EQ(fieldLines(snapshot), expected);
    // The targets ask for macOS 10.13 and 10.12, yet the project shows one macOS entry. Only its
    // platform is compared, not which of the two versions it carries.
    ASSERT_EQ(snapshot.platforms.size(), 1);
    EXPECT_EQ(snapshot.platforms.first().platform, S("macOS"));
}

// Laid out as a sideloading app commonly is: a base file chain names the organisation, the team and a
// base bundle identifier, some of it per configuration, and each target takes its identity and team by
// naming those settings in their own values.
TEST(BuildSettingEvaluation, TargetsThatNameTheirOwnSettingsShowTheBaseFilesValues)
{
    Scratch scratch;
    const ProjectDetailsSnapshot snapshot = readCopied(scratch, S("Sideloader"));
    EXPECT_TRUE(snapshot.issues.isEmpty()) << snapshot.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(snapshot.unreadableSettings.isEmpty()) << snapshot.unreadableSettings.value(0).sentence.toStdString();
    // Core sets a team but no signing style, so its column is the team alone without the dot. Mac
    // Catalyst has a minimum of its own, 15.2, beside 14.0 for iOS, and comes first in the list.
    const QMap<QString, QString> expected{
        {S("Sideloader"), S("org.example.Sideloader | 0.6.1 | 61 | 5.0 | Manual \u00b7 ABCDE12345 | Mac Catalyst 15.2, iOS 14.0 (iPhone, iPad)")},
        {S("Widget"), S("org.example.Sideloader.debug.Widget | 0.6.1-debug | 61 | 5.0 | Manual \u00b7 ABCDE12345 | iOS 14.0")},
        {S("Core"), S("org.example.sideloader.core | 0.6.1 | 61 | 5.0 | ABCDE12345 | iOS 14.0")},
    };
    EXPECT_EQ(fieldLines(snapshot), expected);
}

// The build's evaluation of a target's settings, one row per rule: the row's files and object settings
// make the project, and the value is what the pane shows of the target's Release configuration.
TEST(BuildSettingEvaluation, TheValueTheBuildGivesOneRowPerRule)
{
    // The four inputs stand in the order of the levels, lowest first; an empty one sets nothing at
    // its level. The inheritance row goes through them: the project's file gives 7, the project's
    // object "$(inherited)0" makes 70, the target's file is silent, and the target's object
    // "$(inherited).1" makes 70.1.
    struct Row {
        const char *rule;
        // In a file the order of the lines counts: SWIFT_VERSION[config=Release] = 6.0 followed by
        // a plain SWIFT_VERSION = 5.0 gives 5.0, since the later line replaces the earlier one.
        QByteArray projectFile;      // "Project.xcconfig"
        // In an object the order does not count: the same two entries as in a file, conditional
        // 6.0 before plain 5.0, give 6.0 here, because a condition that holds outranks the plain
        // entry.
        QByteArray projectSettings;  // the project's configuration objects
        // Lies over both project levels. References are still resolved from the top: with
        // ORGANIZATION = com.example here, the project file's $(ORGANIZATION).app gives
        // com.example.app, although that file itself says com.old.
        QByteArray targetFile;       // "Target.xcconfig"
        // The top level. A value that names its own setting here takes the value below it, so
        // "$(PRODUCT_BUNDLE_IDENTIFIER)" repeats the project file's com.example.base and is no
        // cycle.
        QByteArray targetSettings;   // the target's configuration objects
        // Goes to shown(), so it is one of the setting names handled there, or "signing" or
        // "platforms".
        const char *key;
        // std::nullopt covers two cases that the next field tells apart: a setting that comes to
        // nothing, such as $(inherited) with nothing below, and one that cannot be evaluated, such
        // as a cycle.
        std::optional<const char *> expected;
        // The full sentences expected, in order. Left out, it is empty and the row demands that
        // nothing was reported as unreadable.
        QStringList unreadable = {};
    };
    // The sentence quotes the value as written, not as far as it was resolved, and speaks of the
    // setting that was asked for. With MARKETING_VERSION = $(A) and a cycle between A and B it
    // ends in: MARKETING_VERSION is “$(A)”.
    const auto notice = [](const char *what, const char *key, const char *written) {
        return QStringLiteral("App.xcodeproj: The %1 of App could not be read: %2 is \u201c%3\u201d.").arg(S(what), S(key), S(written));
    };
    // Unless a row sets SDKROOT or SUPPORTED_PLATFORMS it is read for macOS, so [sdk=macosx*]
    // holds and [sdk=iphoneos*] does not. Operators after a colon work from left to right:
    // /Users/me/Apps/ with :dir:file:upper becomes /Users/me/, then me, then ME. A self-reference
    // in one file builds on the line before, while other settings see the final value: 1.0 and
    // then $(MARKETING_VERSION).2 make 1.0.2, so v$(MARKETING_VERSION) is v1.0.2 even when it
    // stands between the two lines.
    const QList<Row> rows{
        {"a condition on the configuration applies to the one shown, with wildcards",
         {}, {}, "SWIFT_VERSION = 5.0\nSWIFT_VERSION[config=Debug] = 4.2\nSWIFT_VERSION[config=Rel*] = 6.0\n", {}, "SWIFT_VERSION", "6.0"},
        {"a condition on another configuration does not",
         {}, {}, "SWIFT_VERSION = 5.0\nSWIFT_VERSION[config=Debug] = 4.2\n", {}, "SWIFT_VERSION", "5.0"},
        {"a condition on the SDK with a wildcard: the only deployment target",
         {}, {}, "MACOSX_DEPLOYMENT_TARGET[sdk=macosx*] = 14.0\n", {}, "platforms", "macOS 14.0"},
        {"[sdk=*] applies to every SDK",
         {}, {}, "PRODUCT_BUNDLE_IDENTIFIER[sdk=*] = com.example.$(TARGET_NAME)\n", {}, "PRODUCT_BUNDLE_IDENTIFIER", "com.example.App"},
        {"a condition on another platform's SDK does not apply",
         "SDKROOT = macosx\n", {}, "MARKETING_VERSION = 1.0\nMARKETING_VERSION[sdk=iphoneos*] = 2.0\n", {}, "MARKETING_VERSION", "1.0"},
        {"each platform is read with its own SDK",
         {}, {}, "SUPPORTED_PLATFORMS = macosx iphoneos iphonesimulator\nDEPLOYMENT[sdk=macosx*] = 14.0\nDEPLOYMENT[sdk=iphone*] = 17.0\n"
                 "MACOSX_DEPLOYMENT_TARGET = $(DEPLOYMENT)\nIPHONEOS_DEPLOYMENT_TARGET = $(DEPLOYMENT)\nTARGETED_DEVICE_FAMILY[sdk=iphoneos*] = 1,2\n",
         {}, "platforms", "iOS 17.0 (iPhone, iPad), macOS 14.0"},
        {"several conditions must all hold, in brackets one after the other or with commas",
         {}, {},
         "SWIFT_VERSION = 5.0\nSWIFT_VERSION[sdk=macosx*][config=Debug] = 4.0\nSWIFT_VERSION[sdk=iphoneos*][config=Release] = 4.2\n"
         "SWIFT_VERSION[sdk=macosx*,config=Release] = 5.10\nSWIFT_VERSION[config=Release][arch=arm64] = $(inherited)\n",
         {}, "SWIFT_VERSION", "5.10"},
        {"a plain assignment after a conditional one replaces it",
         {}, {}, "SWIFT_VERSION[config=Release] = 6.0\nSWIFT_VERSION = 5.0\n", {}, "SWIFT_VERSION", "5.0"},
        {"in a configuration object the conditional value lies over the plain one",
         {}, {}, {}, "\"SWIFT_VERSION[config=Release]\" = 6.0; SWIFT_VERSION = 5.0;", "SWIFT_VERSION", "6.0"},
        {"a reference to a setting of the same file",
         {}, {}, "APP_VERSION = 3.1.4\nMARKETING_VERSION = $(APP_VERSION)\nBUILD = 42\nCURRENT_PROJECT_VERSION = ${BUILD}\n", {},
         "MARKETING_VERSION", "3.1.4"},
        {"a reference set after the value that uses it",
         {}, {}, "MARKETING_VERSION = $(MAJOR).$(MINOR)\nMAJOR = 2\nMINOR = 7\n", {}, "MARKETING_VERSION", "2.7"},
        {"a reference across levels: the project's file names what the target's object uses",
         "VERSION_MAJOR = 2\nVERSION_MINOR = 7\n", {}, {}, "MARKETING_VERSION = \"$(VERSION_MAJOR).$(VERSION_MINOR).0\";", "MARKETING_VERSION", "2.7.0"},
        {"a reference sees the setting's value at the top of the levels",
         "ORGANIZATION = com.old\nPRODUCT_BUNDLE_IDENTIFIER = $(ORGANIZATION).app\n", {}, "ORGANIZATION = com.example\n", {},
         "PRODUCT_BUNDLE_IDENTIFIER", "com.example.app"},
        {"$(inherited) is the level below",
         "CURRENT_PROJECT_VERSION = 7\n", "CURRENT_PROJECT_VERSION = \"$(inherited)0\";", {}, "CURRENT_PROJECT_VERSION = \"$(inherited).1\";",
         "CURRENT_PROJECT_VERSION", "70.1"},
        {"$(inherited) with nothing below is nothing", {}, {}, "SWIFT_VERSION = $(inherited)\n", {}, "SWIFT_VERSION", std::nullopt},
        {":rfc1034identifier", {}, {}, "PRODUCT_NAME = My App_2\nPRODUCT_BUNDLE_IDENTIFIER = com.example.$(PRODUCT_NAME:rfc1034identifier)\n", {},
         "PRODUCT_BUNDLE_IDENTIFIER", "com.example.My-App-2"},
        {":c99extidentifier and :identifier", {}, {},
         "PRODUCT_NAME = 2nd App-Kit\nPRODUCT_BUNDLE_IDENTIFIER = $(PRODUCT_NAME:c99extidentifier).$(PRODUCT_NAME:identifier)\n", {},
         "PRODUCT_BUNDLE_IDENTIFIER", "_2nd_App_Kit._2nd_App_Kit"},
        {":lower and :upper, one after the other", {}, {}, "MARKETING_VERSION = 1.0-$(CONFIGURATION:lower)-$(TARGET_NAME:lower:upper)\n", {},
         "MARKETING_VERSION", "1.0-release-APP"},
        {":default= stands in for a value that is empty or set nowhere", {}, {},
         "EMPTY =\nPRODUCT_BUNDLE_IDENTIFIER = com.example$(SUFFIX:default=.beta)$(EMPTY:default=.$(CONFIGURATION))$(TARGET_NAME:default=x)\n", {},
         "PRODUCT_BUNDLE_IDENTIFIER", "com.example.beta.ReleaseApp"},
        {"PRODUCT_NAME is the target's name unless set", {}, {}, "PRODUCT_BUNDLE_IDENTIFIER = com.example.$(PRODUCT_NAME:rfc1034identifier)\n", {},
         "PRODUCT_BUNDLE_IDENTIFIER", "com.example.App"},
        {"the build supplies the project's name, the configuration and the platform", {}, {},
         "SDKROOT = iphoneos\nPRODUCT_BUNDLE_IDENTIFIER = com.example.$(PROJECT_NAME).$(CONFIGURATION).$(PLATFORM_NAME)$(EFFECTIVE_PLATFORM_NAME)\n", {},
         "PRODUCT_BUNDLE_IDENTIFIER", "com.example.App.Release.iphoneos-iphoneos"},
        {"a name made of references", {}, {}, "VERSION_Release = 2.0\nVERSION_Debug = 2.0d\nMARKETING_VERSION = $(VERSION_$(CONFIGURATION))\n", {},
         "MARKETING_VERSION", "2.0"},
        {"a cycle of references cannot be evaluated", {}, {}, "MARKETING_VERSION = $(A)\nA = $(B).1\nB = $(A)\n", {}, "MARKETING_VERSION",
         std::nullopt, {notice("version", "MARKETING_VERSION", "$(A)")}},
        {"a cycle of two settings cannot be evaluated either", {}, {}, "MARKETING_VERSION = $(OTHER)\nOTHER = $(MARKETING_VERSION).1\n", {},
         "MARKETING_VERSION", std::nullopt, {notice("version", "MARKETING_VERSION", "$(OTHER)")}},
        {"a value that names its own setting at the target's level takes the value below it",
         "PRODUCT_BUNDLE_IDENTIFIER = com.example.base\n", {}, {}, "PRODUCT_BUNDLE_IDENTIFIER = \"$(PRODUCT_BUNDLE_IDENTIFIER)\";",
         "PRODUCT_BUNDLE_IDENTIFIER", "com.example.base"},
        {"a value that names its own setting in one file builds on the assignment before it", {}, {},
         "CURRENT_PROJECT_VERSION = 7\nCURRENT_PROJECT_VERSION = $(CURRENT_PROJECT_VERSION)1\nCURRENT_PROJECT_VERSION = $(CURRENT_PROJECT_VERSION) more\n",
         {}, "CURRENT_PROJECT_VERSION", "71 more"},
        {"a value that names its own setting in braces", {}, "MARKETING_VERSION = 2.0;", "MARKETING_VERSION = ${MARKETING_VERSION}.1\n", {},
         "MARKETING_VERSION", "2.0.1"},
        {"a conditional value that names its own setting builds on the plain one", {}, {},
         "MARKETING_VERSION = 1.0\nMARKETING_VERSION[config=Release] = $(MARKETING_VERSION:default=0)-rc\n", {}, "MARKETING_VERSION", "1.0-rc"},
        {"a value that names its own setting with nothing below is nothing", {}, {}, "SWIFT_VERSION = $(SWIFT_VERSION)\n", {}, "SWIFT_VERSION",
         std::nullopt},
        {"a setting named in another's value is that setting's value at the top, not a cycle", {}, {},
         "MARKETING_VERSION = 1.0\nVERSION_TEXT = v$(MARKETING_VERSION)\nMARKETING_VERSION = $(MARKETING_VERSION).2\nBUILD_TEXT = $(VERSION_TEXT)\n"
         "CURRENT_PROJECT_VERSION = $(BUILD_TEXT)\n",
         {}, "CURRENT_PROJECT_VERSION", "v1.0.2"},
        {"a name nobody sets cannot be evaluated", {}, {}, "MARKETING_VERSION = 1.0$(NOBODY_SETS_THIS)\n", {}, "MARKETING_VERSION", std::nullopt,
         {notice("version", "MARKETING_VERSION", "1.0$(NOBODY_SETS_THIS)")}},
        {"an operator the build does not know", {}, {}, "PRODUCT_BUNDLE_IDENTIFIER = com.example.$(TARGET_NAME:reversed)\n", {},
         "PRODUCT_BUNDLE_IDENTIFIER", std::nullopt, {notice("bundle identifier", "PRODUCT_BUNDLE_IDENTIFIER", "com.example.$(TARGET_NAME:reversed)")}},
        {"without SDKROOT or SUPPORTED_PLATFORMS the build's default SDK is macOS, and the target's level wins",
         {}, "MACOSX_DEPLOYMENT_TARGET = 10.12;", "MACOSX_DEPLOYMENT_TARGET = 10.13\n", {}, "platforms", "macOS 10.13"},
        {"an SDK that names no platform is said", {}, {}, "SDKROOT = auto\nMACOSX_DEPLOYMENT_TARGET = 14.0\n", {}, "platforms", std::nullopt,
         {notice("platform", "SDKROOT", "auto")}},
        {"SDKROOT auto: the values are read with the first SDK the supported platforms name", {}, {},
         "SDKROOT = auto\nSUPPORTED_PLATFORMS = iphoneos macosx\nMARKETING_VERSION = 1.0\nMARKETING_VERSION[sdk=iphoneos*] = 3.0\n", {},
         "MARKETING_VERSION", "3.0"},
        {"signing from references", "TEAM = ABCDE12345\n", {}, "CODE_SIGN_STYLE = Manual\nDEVELOPMENT_TEAM = $(TEAM)\n", {}, "signing",
         "Manual \u00b7 ABCDE12345"},
        {"signing whose team names itself", "DEVELOPMENT_TEAM = ABCDE12345\n", {}, "CODE_SIGN_STYLE = Manual\n",
         "DEVELOPMENT_TEAM = \"$(DEVELOPMENT_TEAM)\";", "signing", "Manual \u00b7 ABCDE12345"},
        // Each platform's deployment target is read with the SDK that platform builds with.
        {"macOS is read with the macOS SDK", {}, {},
         "MACOSX_DEPLOYMENT_TARGET = 11.0\nMACOSX_DEPLOYMENT_TARGET[sdk=macosx*] = 12.0\nMACOSX_DEPLOYMENT_TARGET[sdk=iphoneos*] = 9.0\n", {},
         "platforms", "macOS 12.0"},
        {"iOS is read with the iOS SDK", {}, {},
         "SDKROOT = iphoneos\nIPHONEOS_DEPLOYMENT_TARGET = 15.0\nIPHONEOS_DEPLOYMENT_TARGET[sdk=iphoneos*] = 16.0\n"
         "IPHONEOS_DEPLOYMENT_TARGET[sdk=macosx*] = 9.0\n",
         {}, "platforms", "iOS 16.0"},
        {"Mac Catalyst is read with the macOS SDK: [sdk=macosx*] gives it its own minimum", {}, {},
         "SDKROOT = iphoneos\nSUPPORTS_MACCATALYST = YES\nIPHONEOS_DEPLOYMENT_TARGET = 15.1\nIPHONEOS_DEPLOYMENT_TARGET[sdk=macosx*] = 15.2\n", {},
         "platforms", "Mac Catalyst 15.2, iOS 15.1"},
        {"Mac Catalyst is read with the macOS SDK: [sdk=iphoneos*] is not for it", {}, {},
         "SDKROOT = iphoneos\nSUPPORTS_MACCATALYST = YES\nIPHONEOS_DEPLOYMENT_TARGET = 14.0\nIPHONEOS_DEPLOYMENT_TARGET[sdk=iphoneos*] = 16.0\n", {},
         "platforms", "Mac Catalyst 14.0, iOS 16.0"},
        {"tvOS is read with the tvOS SDK", {}, {},
         "SDKROOT = appletvos\nTVOS_DEPLOYMENT_TARGET = 15.0\nTVOS_DEPLOYMENT_TARGET[sdk=appletvos*] = 17.0\nTVOS_DEPLOYMENT_TARGET[sdk=macosx*] = 9.0\n",
         {}, "platforms", "tvOS 17.0"},
        {"watchOS is read with the watchOS SDK", {}, {},
         "SDKROOT = watchos\nWATCHOS_DEPLOYMENT_TARGET = 8.0\nWATCHOS_DEPLOYMENT_TARGET[sdk=watchos*] = 10.0\n"
         "WATCHOS_DEPLOYMENT_TARGET[sdk=iphoneos*] = 9.0\n",
         {}, "platforms", "watchOS 10.0"},
        {"visionOS is read with the xros SDK", {}, {},
         "SDKROOT = xros\nXROS_DEPLOYMENT_TARGET = 1.0\nXROS_DEPLOYMENT_TARGET[sdk=xros*] = 2.0\nXROS_DEPLOYMENT_TARGET[sdk=iphoneos*] = 9.0\n", {},
         "platforms", "visionOS 2.0"},
        {"DriverKit is read with the DriverKit SDK", {}, {},
         "SDKROOT = driverkit\nDRIVERKIT_DEPLOYMENT_TARGET = 19.0\nDRIVERKIT_DEPLOYMENT_TARGET[sdk=driverkit*] = 20.0\n"
         "DRIVERKIT_DEPLOYMENT_TARGET[sdk=macosx*] = 9.0\n",
         {}, "platforms", "DriverKit 20.0"},
        {"a versioned SDK name names its platform", {}, {}, "SDKROOT = macosx14.2\nMACOSX_DEPLOYMENT_TARGET = 13.0\n", {}, "platforms",
         "macOS 13.0"},
        {"a versioned SDK name is what conditions on the SDK match", {}, {},
         "SDKROOT = iphoneos17.0\nIPHONEOS_DEPLOYMENT_TARGET = 15.0\nIPHONEOS_DEPLOYMENT_TARGET[sdk=iphoneos17*] = 16.4\n", {}, "platforms",
         "iOS 16.4"},
        {"a versioned SDK name's platform is the one the build supplies", {}, {},
         "SDKROOT = iphoneos17.0\nPRODUCT_BUNDLE_IDENTIFIER = com.example.$(PLATFORM_NAME)$(EFFECTIVE_PLATFORM_NAME)\n", {}, "PRODUCT_BUNDLE_IDENTIFIER",
         "com.example.iphoneos-iphoneos"},
        // The path operators.
        {":dir is the path's folder", {}, {}, "P = /Users/me/Apps/My.App.xcodeproj\nMARKETING_VERSION = $(P:dir)\n", {}, "MARKETING_VERSION",
         "/Users/me/Apps/"},
        {":file is the path's last component", {}, {}, "P = /Users/me/Apps/My.App.xcodeproj\nMARKETING_VERSION = $(P:file)\n", {},
         "MARKETING_VERSION", "My.App.xcodeproj"},
        {":base is the file name without its suffix", {}, {}, "P = /Users/me/Apps/My.App.xcodeproj\nMARKETING_VERSION = $(P:base)\n", {},
         "MARKETING_VERSION", "My.App"},
        {":suffix is the file name's suffix with its dot", {}, {}, "P = /Users/me/Apps/My.App.xcodeproj\nMARKETING_VERSION = $(P:suffix)\n", {},
         "MARKETING_VERSION", ".xcodeproj"},
        {":standardizepath drops empty and \".\" components and resolves \"..\"", {}, {},
         "MARKETING_VERSION = $(P:standardizepath)\n", "P = \"/Users/me/./Apps//Old/../My.App.xcodeproj/\";", "MARKETING_VERSION",
         "/Users/me/Apps/My.App.xcodeproj"},
        {":standardizepath keeps the \"..\" of a relative path", {}, {}, "P = Apps/./Old/../My.App\nMARKETING_VERSION = $(P:standardizepath)\n", {},
         "MARKETING_VERSION", "Apps/Old/../My.App"},
        {"the path operators on a bare name without a suffix, and one after the other", {}, {},
         "P = README\nQ = /Users/me/Apps/\nMARKETING_VERSION = [$(P:dir)][$(P:file)][$(P:base)][$(P:suffix)][$(Q:file)][$(Q:dir)][$(Q:dir:file:upper)]\n",
         {}, "MARKETING_VERSION", "[][README][README][][Apps][/Users/me/][ME]"},
    };
    int index = 0;
    for (const Row &row : rows) {
        // Adds the rule to the message of any check that fails in this pass, since the line number
        // is the same for every row.
        SCOPED_TRACE(row.rule);
        Scratch scratch;
        // Both configuration files are written even when the row leaves them empty, because the
        // project file refers to them in every row and the issues are expected to be empty.
        scratch.write(QStringLiteral("Project.xcconfig"), row.projectFile);
        scratch.write(QStringLiteral("Target.xcconfig"), row.targetFile);
        scratch.write(QStringLiteral("App.xcodeproj/project.pbxproj"), projectFile(row.projectSettings, row.targetSettings));
        const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(QStringLiteral("App.xcodeproj")))));
        // ASSERT leaves the whole test and not just this row, because first() below needs a
        // target; the remaining rows are then not run.
        ASSERT_EQ(snapshot.targets.size(), 1);
        // Holds for the rows with a cycle or an unknown name too: a value that cannot be evaluated
        // is reported with the settings, not as an issue of a file.
        EXPECT_TRUE(snapshot.issues.isEmpty()) << snapshot.issues.join(QLatin1Char('\n')).toStdString();
        // Turns the C string into a QString inside the optional, so that "no value" stays distinct
        // from an empty text in the comparison.
        const std::optional<QString> expected = row.expected ? std::optional<QString>(S(*row.expected)) : std::nullopt;
        EXPECT_EQ(shown(snapshot.targets.first(), S(row.key)), expected);
        QStringList sentences;
        for (const UnreadableSetting &unreadable : snapshot.unreadableSettings) sentences.push_back(unreadable.sentence);
        // Compares the whole list, so a surplus notice fails a row just as a missing one does.
        EXPECT_EQ(sentences, row.unreadable);
        ++index;
    }
    EXPECT_EQ(index, rows.size());
}

// A setting's name may carry conditions in brackets. The parser splits it into the bare name and
// its conditions in the order written, and the matcher decides whether a condition's pattern fits
// a given SDK or configuration.
TEST(BuildSettingEvaluation, NamesAndConditions)
{
    using Parsed = std::optional<std::pair<QString, QList<BuildSettingCondition>>>;
    // Without brackets the list of conditions is empty. The parentheses around Parsed{...} are
    // needed: the preprocessor does not respect braces and would split the macro's arguments at
    // their commas.
    EXPECT_EQ(BuildSettingAssignment::parseName(S("SWIFT_VERSION")), (Parsed{{S("SWIFT_VERSION"), {}}}));
    EXPECT_EQ(BuildSettingAssignment::parseName(S("A[sdk=iphoneos*][config=Release]")),
              (Parsed{{S("A"), {{S("sdk"), S("iphoneos*")}, {S("config"), S("Release")}}}}));
    // A comma inside one pair of brackets means the same as a second pair: two conditions result
    // either way.
    EXPECT_EQ(BuildSettingAssignment::parseName(S("A[sdk=macosx*,arch=arm64]")), (Parsed{{S("A"), {{S("sdk"), S("macosx*")}, {S("arch"), S("arm64")}}}}));
    // One bad part refuses the whole name, without a partial result: an empty name, a leading
    // digit, a space or hyphen, a condition lacking its key, its equals sign or its pattern, a
    // bracket left open, or text after the last bracket.
    for (const char *bad : {"", "9A", "A B", "A[sdk]", "A[=x]", "A[sdk=]", "A[sdk=x", "A[sdk=x]B", "A-B"})
        EXPECT_EQ(BuildSettingAssignment::parseName(S(bad)), std::nullopt) << bad;

    // A star also stands for no characters at all, which is why macosx* fits the bare macosx as
    // well as macosx14.2.
    EXPECT_TRUE(BuildSettingEvaluation::matches(S("*"), S("")));
    EXPECT_TRUE(BuildSettingEvaluation::matches(S("macosx*"), S("macosx")));
    EXPECT_TRUE(BuildSettingEvaluation::matches(S("macosx*"), S("macosx14.2")));
    EXPECT_TRUE(BuildSettingEvaluation::matches(S("*os*"), S("iphoneos")));
    // Several stars may share the text between the fixed letters: here the first can take "ph" and
    // the second "neo".
    EXPECT_TRUE(BuildSettingEvaluation::matches(S("i*o*s"), S("iphoneos")));
    // The simulator is an SDK of its own, so a condition for iphoneos* does not reach it; iphone*
    // would cover both.
    EXPECT_FALSE(BuildSettingEvaluation::matches(S("iphoneos*"), S("iphonesimulator")));
    // Case counts, so a condition on Release does not hold for a configuration called release.
    EXPECT_FALSE(BuildSettingEvaluation::matches(S("Release"), S("release")));
    // A pattern must cover the text to its end: the x is found, but the 14 after it is left over.
    EXPECT_FALSE(BuildSettingEvaluation::matches(S("*x"), S("macosx14")));
}

// Deep chains end in a problem, not in a stack overflow; a reference left open is text.
TEST(BuildSettingEvaluation, LongChainsAndUnclosedReferences)
{
    QList<BuildSettingAssignment> chain;
    // Each setting is just a reference to the next one, V0 to V1 and so on up to V199, which names
    // V200. There is no cycle, so only the length of the chain can stop the evaluation.
    for (int i = 0; i < 200; ++i) chain.push_back({QStringLiteral("V%1").arg(i), {}, QStringLiteral("$(V%1)").arg(i + 1)});
    chain.push_back({S("V200"), {}, S("done")});
    const BuildSettingEvaluation evaluation(chain, {});
    // The context gives the configuration first and then the SDK. From V0 it would take 200 steps
    // to reach the text.
    const BuildSettingEvaluation::Value deep = evaluation.value(S("V0"), {S("Release"), S("macosx")});
    // A chain that is too deep gives no text at all, not the part resolved so far, and the problem
    // says that this is not merely an unset value.
    EXPECT_EQ(deep.text, std::nullopt);
    EXPECT_TRUE(deep.problem.has_value());
    // Ten steps from the end the same chain resolves, so the limit applies to the depth of one
    // evaluation and not to the number of settings. It also shows that the failed call before it
    // did not spoil the object for later ones.
    EXPECT_EQ(evaluation.value(S("V190"), {S("Release"), S("macosx")}).text, S("done"));

    // In the first value the bracket is never closed; in the second a brace is followed by a round
    // bracket, which does not close it. Neither is a reference, so it does not matter that B and D
    // are set nowhere.
    const BuildSettingEvaluation open({{S("A"), {}, S("x$(B")}, {S("C"), {}, S("${D)")}}, {});
    EXPECT_EQ(open.value(S("A"), {}).text, S("x$(B"));
    EXPECT_EQ(open.value(S("C"), {}).text, S("${D)"));
}

// A configuration file that a merge left its markers in is refused: none of its values are taken.
TEST(BuildSettingEvaluation, MergeConflictMarkersAreAProblemOfTheProject)
{
    Scratch scratch;
    // These values lie below the target's file and are what must show through once the conflicted
    // file is refused.
    scratch.write(QStringLiteral("Project.xcconfig"), "MARKETING_VERSION = 2.2\nCURRENT_PROJECT_VERSION = 300\n");
    // The conflict is one include away from the file the target names, so a refusal must stop at
    // the included file and leave the one around it in use.
    scratch.write(QStringLiteral("Target.xcconfig"), "#include \"Version.xcconfig\"\nSWIFT_VERSION = 5.0\n");
    scratch.write(QStringLiteral("Version.xcconfig"),
                  "// the app's version\n<<<<<<< HEAD\nMARKETING_VERSION = 2.3\nCURRENT_PROJECT_VERSION = 326\n=======\n"
                  "MARKETING_VERSION = 2.4\nCURRENT_PROJECT_VERSION = 330\n>>>>>>> release\n");
    scratch.write(QStringLiteral("App.xcodeproj/project.pbxproj"), projectFile({}, {}));
    const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(QStringLiteral("App.xcodeproj")))));
    // One issue for the file, although it holds three markers: the first is named, and the name is
    // that of the included file, not of the one that includes it.
    EXPECT_EQ(snapshot.issues, QStringList{QStringLiteral("Version.xcconfig: Line 2 is a merge conflict marker (\u201c<<<<<<<\u201d); the build "
                                                          "refuses the file, so none of its settings are used.")});
    ASSERT_EQ(snapshot.targets.size(), 1);
    const TargetDetails &app = snapshot.targets.first();
    // Both 2.3 and 2.4 would lie over the project's 2.2 if any line of the refused file were
    // taken.
    EXPECT_EQ(app.marketingVersion, S("2.2")) << "neither side of the conflict";
    EXPECT_EQ(app.buildNumber, S("300"));
    EXPECT_EQ(app.swiftVersion, S("5.0")) << "the file that includes it is read";
}

// A project file that a merge left its markers in says so, by file and line, like a configuration file.
TEST(BuildSettingEvaluation, MergeConflictMarkersInTheProjectFileAreSaidAsSuch)
{
    Scratch scratch;
    const QByteArray clean = projectFile("MARKETING_VERSION = 1.0;", {});
    const qsizetype lines = clean.count('\n');
    // The conflict sits in the target's settings, after the first lines of the file.
    QByteArray conflicted = clean;
    // Finds the target's object and not the earlier mention in targets = (T1), which has no " = {"
    // after it. The object starts a line, so the inserted markers start lines as well.
    const qsizetype at = conflicted.indexOf("T1 = {");
    conflicted.insert(at, "<<<<<<< HEAD\nX1 = {isa = PBXGroup;};\n=======\nX2 = {isa = PBXGroup;};\n>>>>>>> feature\n");
    // The line breaks before the insertion, plus one, give the marker's line counted from 1.
    // Twelve lines stand before the target's object, so this is 13.
    const qsizetype markerLine = clean.left(at).count('\n') + 1;
    // Guards the test itself: on the first or last line, a reader that reports a fixed position
    // could pass by chance.
    ASSERT_GT(markerLine, 1);
    ASSERT_LT(markerLine, lines);
    scratch.write(QStringLiteral("App.xcodeproj/project.pbxproj"), conflicted);
    const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(QStringLiteral("App.xcodeproj")))));
    // The file named first is the project, with project.pbxproj inside the sentence. Unlike a
    // refused configuration file, which costs only its own settings, this conflict leaves nothing
    // to read, so the list of targets is empty.
    EXPECT_EQ(snapshot.issues, QStringList{QStringLiteral("App.xcodeproj: Line %1 of project.pbxproj is a merge conflict marker (\u201c<<<<<<<\u201d); "
                                                          "the project cannot be read until the conflict is resolved.")
                                               .arg(markerLine)});
    EXPECT_TRUE(snapshot.targets.isEmpty());

    // Any other fault of the file is still said as one.
    scratch.write(QStringLiteral("App.xcodeproj/project.pbxproj"), clean.left(clean.size() - 3));
    // The file now lacks its last three characters, the closing brace and the line breaks around
    // it, so the outermost dictionary never ends. It has no markers, and the message must not
    // speak of a conflict.
    const ProjectDetailsSnapshot broken = ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(QStringLiteral("App.xcodeproj")))));
    ASSERT_EQ(broken.issues.size(), 1);
    // Only the start is compared: the line number and the reason after it depend on where the
    // parser gives up.
    EXPECT_TRUE(broken.issues.first().startsWith(QStringLiteral("App.xcodeproj: The project file is not a valid property list (line ")))
        << broken.issues.first().toStdString();
}

} // namespace
