/*
 * Checks how the build settings of a target and its project become target details: the chosen
 * configuration, the resolved values, the product name, the platforms and the device families.
 * Configurations are built in memory by config, and details hands them to the reader with a fixed
 * id, name and project name. The target's list comes before the project's; swapped, the calls
 * would still compile but test the wrong precedence. Evaluation, platforms and names are also
 * tested by direct calls, apart from the choice of a configuration.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "ProjectDetailsTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

using Settings = QHash<QString, QString>;
using Configurations = QList<BuildConfigurationSettings>;

BuildConfigurationSettings config(const char *name, Settings settings)
{
    BuildConfigurationSettings result;
    result.name = QString::fromLatin1(name);
    // The assignments must be made before the settings are moved from on the next line, after
    // which their content is unspecified.
    result.assignments = project_details_testing::plainAssignments(settings);
    result.settings = std::move(settings);
    result.reference.name = result.name;
    result.reference.objectID = QStringLiteral("ID-") + result.name;
    return result;
}

TargetDetails details(const Configurations &target, const Configurations &project, const char *productType = "com.apple.product-type.application")
{
    return ProjectDetailsReader::targetDetails(QStringLiteral("T1"), QStringLiteral("App"), QStringLiteral("Proj"),
                                               QString::fromLatin1(productType), target, project);
}

using project_details_testing::S;

TEST(TargetDetails, ChoosesReleaseOrTheFirstConfiguration)
{
    // Only Debug in the target: values from the target's Debug and the project's Debug.
    const Configurations project{config("Debug", {{S("SWIFT_VERSION"), S("5.0")}}), config("Release", {{S("SWIFT_VERSION"), S("6.0")}})};
    // The project's Debug is found by the name of the target's configuration, so its 5.0 counts
    // and not the 6.0 of the project's Release.
    EXPECT_EQ(details({config("Debug", {})}, project).swiftVersion, S("5.0"));
    // "release" is not "Release": the first configuration is chosen.
    EXPECT_EQ(details({config("Debug", {{S("MARKETING_VERSION"), S("1.0")}}), config("release", {{S("MARKETING_VERSION"), S("2.0")}})}, project)
                  .marketingVersion,
              S("1.0"));
    // A target configuration without a project one of its name falls back to the first project configuration.
    EXPECT_EQ(details({config("Beta", {})}, project).swiftVersion, S("5.0"));
    // No target configurations: the first project configuration alone.
    const TargetDetails bare = details({}, project);
    EXPECT_EQ(bare.swiftVersion, S("5.0"));
    EXPECT_TRUE(bare.platforms.isEmpty());
}

TEST(TargetDetails, InheritedStandsForTheProjectValue)
{
    const auto resolve = [](const Settings &target, const Settings &project) {
        // The evaluation is given pointers, so both configurations are named locals that outlive
        // it and the value read from it.
        const BuildConfigurationSettings own = config("Release", target);
        const BuildConfigurationSettings shared = config("Release", project);
        return ProjectDetailsReader::evaluation(&own, &shared, S("App"), S("Proj")).value(S("OTHER_LDFLAGS"), {S("Release"), S("macosx")}).text;
    };
    EXPECT_EQ(resolve({{S("OTHER_LDFLAGS"), S("$(inherited) -lz")}}, {{S("OTHER_LDFLAGS"), S("-lc")}}), S("-lc -lz"));
    // With no project value "$(inherited)" becomes nothing, and the blank left before "-lz" is
    // trimmed.
    EXPECT_EQ(resolve({{S("OTHER_LDFLAGS"), S("$(inherited) -lz")}}, {}), S("-lz"));
    // The form with braces is read the same way. Nothing remains of it here, and an empty result
    // counts as no value.
    EXPECT_EQ(resolve({{S("OTHER_LDFLAGS"), S("${inherited}")}}, {}), std::nullopt);
    EXPECT_EQ(resolve({}, {{S("OTHER_LDFLAGS"), S(" \t-lc ")}}), S("-lc"));
    // The project's own "$(inherited)" stands for what lies below it, as the build evaluates it: nothing here.
    EXPECT_EQ(resolve({}, {{S("OTHER_LDFLAGS"), S("$(inherited) -lc")}}), S("-lc"));
    EXPECT_EQ(resolve({}, {}), std::nullopt);
}

TEST(TargetDetails, FieldsFromTheSettings)
{
    const Configurations project{config("Release", {{S("CODE_SIGN_STYLE"), S("Automatic")}, {S("SWIFT_VERSION"), S("5.0")}})};
    const Configurations target{config("Release", {{S("PRODUCT_BUNDLE_IDENTIFIER"), S("com.example.app")},
                                                   {S("INFOPLIST_KEY_CFBundleDisplayName"), S("Example")},
                                                   {S("MARKETING_VERSION"), S("1.2")},
                                                   {S("CURRENT_PROJECT_VERSION"), S("")},
                                                   {S("DEVELOPMENT_TEAM"), S("TEAM1")}})};
    const TargetDetails app = details(target, project);
    EXPECT_EQ(app.id, S("T1"));
    EXPECT_EQ(app.name, S("App"));
    EXPECT_EQ(app.projectName, S("Proj"));
    EXPECT_EQ(app.product, S("Application"));
    EXPECT_EQ(app.bundleIdentifier, S("com.example.app"));
    EXPECT_EQ(app.displayName, S("Example"));
    EXPECT_EQ(app.marketingVersion, S("1.2"));
    // The setting is present but empty, which counts as having no build number.
    EXPECT_EQ(app.buildNumber, std::nullopt);
    EXPECT_EQ(app.swiftVersion, S("5.0"));
    // The style comes from the project and the team from the target, joined by a middle dot.
    // Without a team, as below, the style stands alone, and with neither there is no value.
    EXPECT_EQ(app.signing, S("Automatic \u00B7 TEAM1"));
    EXPECT_EQ(app.configurations, QList<BuildConfigurationReference>{target.first().reference});
    EXPECT_EQ(app.projectConfigurations, QList<BuildConfigurationReference>{project.first().reference});
    EXPECT_EQ(details({config("Release", {})}, project).signing, S("Automatic"));
    EXPECT_EQ(details({config("Release", {})}, {}).signing, std::nullopt);
}

TEST(TargetDetails, ProductNames)
{
    const std::pair<const char *, const char *> cases[] = {
        {"com.apple.product-type.application", "Application"},
        {"com.apple.product-type.bundle.unit-test", "Unit Tests"},
        {"com.apple.product-type.application.watchapp2", "Watch App"},
        {"com.apple.product-type.xpc-service", "XPC Service"},
        {"aggregate", "Aggregate"},
        {"com.example.product-type.widget", "widget"},
        {"...", "..."},
        {"", ""},
    };
    // A type without a name of its own keeps only its ending: "com.example.product-type.widget"
    // gives "widget". "..." has no ending to keep and comes back unchanged, as does the empty
    // type.
    for (const auto &[type, name] : cases) EXPECT_EQ(ProjectDetailsReader::productName(S(type)), S(name)) << type;
}

TEST(TargetDetails, PlatformsOfTheConfigurations)
{
    // A row gives the platform's name, its deployment version, an optional note and whether the
    // configurations agree.
    const auto platformsOf = [](const Configurations &target, const Configurations &project = {}) {
        return ProjectDetailsReader::platforms(target, project);
    };
    using Rows = QList<PlatformDeployment>;
    // SDKROOT when SUPPORTED_PLATFORMS is absent.
    EXPECT_EQ(platformsOf({config("Release", {{S("SDKROOT"), S("macosx")}, {S("MACOSX_DEPLOYMENT_TARGET"), S("14.0")}})}),
              (Rows{{S("macOS"), S("14.0"), std::nullopt, true}}));
    // Mac Catalyst only for exactly "YES"; it takes the iOS target and no note.
    const Settings catalyst{{S("SUPPORTED_PLATFORMS"), S("iphoneos iphonesimulator")}, {S("IPHONEOS_DEPLOYMENT_TARGET"), S("16.0")},
                            {S("SUPPORTS_MACCATALYST"), S("YES")}, {S("TARGETED_DEVICE_FAMILY"), S("1,2")}};
    // The device and simulator SDKs fold into one iOS row. Mac Catalyst comes first because "M"
    // sorts before "i" by code point.
    EXPECT_EQ(platformsOf({config("Release", catalyst)}),
              (Rows{{S("Mac Catalyst"), S("16.0"), std::nullopt, true}, {S("iOS"), S("16.0"), S("iPhone, iPad"), true}}));
    Settings lower = catalyst;
    lower[S("SUPPORTS_MACCATALYST")] = S("yes");
    EXPECT_EQ(platformsOf({config("Release", lower)}), (Rows{{S("iOS"), S("16.0"), S("iPhone, iPad"), true}}));
    // Differing configurations: the lowest version, and each configuration in the note.
    const Configurations differing{config("Release", {{S("SDKROOT"), S("iphoneos")}, {S("IPHONEOS_DEPLOYMENT_TARGET"), S("16.0")}}),
                                   config("Debug", {{S("SDKROOT"), S("iphoneos")}, {S("IPHONEOS_DEPLOYMENT_TARGET"), S("15.0")}})};
    // The note names Debug first although Release is first in the list. The row is not uniform
    // because 15.0 and 16.0 differ.
    EXPECT_EQ(platformsOf(differing), (Rows{{S("iOS"), S("15.0"), S("Debug 15.0 \u00B7 Release 16.0"), false}}));
    // Equal as versions, written differently: the earlier text stays, not uniform.
    const Configurations equal{config("Debug", {{S("SDKROOT"), S("iphoneos")}, {S("IPHONEOS_DEPLOYMENT_TARGET"), S("17.0")}}),
                               config("Release", {{S("SDKROOT"), S("iphoneos")}, {S("IPHONEOS_DEPLOYMENT_TARGET"), S("17")}})};
    // On an empty list value(0) gives a default row, so a missing row fails the comparison instead
    // of reading out of range.
    EXPECT_EQ(platformsOf(equal).value(0).version, S("17.0"));
    EXPECT_FALSE(platformsOf(equal).value(0).uniform);
    // The project configuration of the same name only; unknown SDKs and quotes; no deployment target.
    const Configurations project{config("Release", {{S("SUPPORTED_PLATFORMS"), S("\"xros\" linux driverkit")},
                                                    {S("XROS_DEPLOYMENT_TARGET"), S("2.0")}})};
    // Only xros yields a row: its quotes are stripped, linux is no known platform, and driverkit
    // is known but has no deployment target here.
    EXPECT_EQ(platformsOf({config("Release", {})}, project), (Rows{{S("visionOS"), S("2.0"), std::nullopt, true}}));
    // For such a name targetDetails falls back to the first project configuration, but platforms
    // does not, so nothing is inherited.
    EXPECT_TRUE(platformsOf({config("Beta", {})}, project).isEmpty());
    // Sorted by name in code-point order.
    const Settings many{{S("SUPPORTED_PLATFORMS"), S("watchos macosx appletvos driverkit iphoneos")},
                        {S("WATCHOS_DEPLOYMENT_TARGET"), S("10.0")}, {S("MACOSX_DEPLOYMENT_TARGET"), S("14.0")},
                        {S("TVOS_DEPLOYMENT_TARGET"), S("17.0")},    {S("DRIVERKIT_DEPLOYMENT_TARGET"), S("23.0")},
                        {S("IPHONEOS_DEPLOYMENT_TARGET"), S("17.0")}};
    QStringList names;
    for (const PlatformDeployment &row : platformsOf({config("Release", many)})) names.push_back(row.platform);
    EXPECT_EQ(names, (QStringList{S("DriverKit"), S("iOS"), S("macOS"), S("tvOS"), S("watchOS")}));
}

TEST(TargetDetails, DeviceFamilies)
{
    EXPECT_EQ(ProjectDetailsReader::deviceFamilies(S("1,2")), S("iPhone, iPad"));
    // The order of the list is kept, and the unknown 6 is dropped.
    EXPECT_EQ(ProjectDetailsReader::deviceFamilies(S("2,1,6")), S("iPad, iPhone"));
    // Blanks and commas both separate, in any mix, and a repeated number gives a repeated name.
    EXPECT_EQ(ProjectDetailsReader::deviceFamilies(S("3 4, 7,1 1")), S("Apple TV, Apple Watch, Apple Vision, iPhone, iPhone"));
    // When no known number is left the result is no value, not an empty text.
    EXPECT_EQ(ProjectDetailsReader::deviceFamilies(S("6")), std::nullopt);
    EXPECT_EQ(ProjectDetailsReader::deviceFamilies(std::nullopt), std::nullopt);
    EXPECT_EQ(ProjectDetailsReader::platformName(S("iphonesimulator")), S("iOS"));
    // Case matters in SDK names: "macosx" gives macOS in the tests above, while "MacOSX" gives
    // nothing.
    EXPECT_EQ(ProjectDetailsReader::platformName(S("MacOSX")), std::nullopt);
}

} // namespace
