/*
 * Checks which deployment versions are offered from the SDKs in a developer folder, and how a
 * project file's format is described. For the versions, the newest SDK of each platform is picked
 * by its folder name, and the list in that SDK's settings file is then filtered and sorted from
 * high to low. The tests build such folders in a scratch directory, and one runs itself again in a
 * child process to fix the locale. Missing or broken SDK data gives an empty result, while an
 * unreadable project file raises an error.
 */
#include "OrvaneHarnessCore/ProjectDetails/DeploymentVersions.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "ProjectDetailsTestSupport.h"
#include "TestSupport.h"

#include <QtCore/QProcess>

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::Scratch;

namespace {

using project_details_testing::S;

// The targets are pasted in as raw JSON between the brackets, so a caller quotes strings itself
// and can also pass values of the wrong type, such as 1, 2.
QByteArray settings(const char *key, const char *targets)
{
    return QByteArray("{\"Version\": \"1\", \"SupportedTargets\": {\"") + key + "\": {\"ValidDeploymentTargets\": [" + targets + "]}}}";
}

// The SDK's folder name is a separate argument from the platform because that name, not the file's
// content, decides which SDK is newest.
void writeSdk(const Scratch &developer, const char *platform, const char *sdk, const QByteArray &json)
{
    developer.write(S("Platforms/%1.platform/Developer/SDKs/%2/SDKSettings.json").arg(S(platform), S(sdk)), json);
}

TEST(DeploymentVersions, NewestSdkOfEachPlatform)
{
    Scratch developer;
    // SDK lists are not joined: 17.5 is missing from the expected iOS versions because the list of
    // the 18.2 SDK alone is used.
    writeSdk(developer, "iPhoneOS", "iPhoneOS17.5.sdk", settings("iphoneos", R"("12.0", "17.5")"));
    writeSdk(developer, "iPhoneOS", "iPhoneOS18.2.sdk", settings("iphoneos", R"("12.0", "18.2")"));
    writeSdk(developer, "MacOSX", "MacOSX15.4.sdk", settings("macosx", R"("10.13", "15.4")"));
    // 15.10 is newer than 15.4 because name parts compare as numbers. From its list the repeated
    // "15.0" is kept once and "abc" is dropped.
    writeSdk(developer, "MacOSX", "MacOSX15.10.sdk", settings("macosx", R"("10.13", "11.0", "15.0", "15.0", "abc", "15.10")"));
    // A folder without a number in its name wins over a numbered one, even over 99.
    writeSdk(developer, "AppleTVOS", "AppleTVOS.sdk", settings("appletvos", R"("17.0")"));
    writeSdk(developer, "AppleTVOS", "AppleTVOS99.sdk", settings("appletvos", R"("99.0")"));
    // Neither the file that is not JSON nor the list of plain numbers gets an entry: the platform
    // is left out of the map, not mapped to an empty list.
    writeSdk(developer, "WatchOS", "WatchOS10.sdk", "not json");
    writeSdk(developer, "DriverKit", "DriverKit23.sdk", settings("driverkit", "1, 2"));
    const QMap<QString, QStringList> expected{
        {S("iOS"), {S("18.2"), S("12.0")}},
        {S("macOS"), {S("15.10"), S("15.0"), S("11.0"), S("10.13")}},
        {S("tvOS"), {S("17.0")}},
    };
    EXPECT_EQ(DeploymentVersions::versions(developer.path()), expected);
    EXPECT_TRUE(DeploymentVersions::versions(developer(S("missing"))).isEmpty());
    // The asynchronous form, which starts from a Toolchain, has to agree with the direct call on
    // the same folder.
    EXPECT_EQ(testing_support::waitFor(DeploymentVersions::available(Toolchain(QUrl::fromLocalFile(developer.path())))), expected);
}

TEST(DeploymentVersions, NumbersInNamesCompareByValueWhateverTheProcessLocale)
{
    // The comparison must not follow the process locale: under LANG=C a locale-following collator
    // puts MacOSX15.10.sdk before MacOSX15.4.sdk. Run the check in a child with that environment.
    if (qEnvironmentVariableIsSet("DEPLOYMENT_VERSIONS_CHILD")) {
        // This branch runs in the child process. Its return below keeps the child from starting
        // another child.
        Scratch developer;
        writeSdk(developer, "MacOSX", "MacOSX15.4.sdk", settings("macosx", R"("15.4")"));
        writeSdk(developer, "MacOSX", "MacOSX15.10.sdk", settings("macosx", R"("15.10")"));
        // Just one SDK's list is used, so the single value 15.10 shows which folder was taken as
        // newest.
        EXPECT_EQ(DeploymentVersions::versions(developer.path()).value(S("macOS")), QStringList{S("15.10")});
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The marker sends the child into the branch above. LC_ALL is set along with LANG because an
    // inherited LC_ALL would override LANG.
    environment.insert(S("DEPLOYMENT_VERSIONS_CHILD"), S("1"));
    environment.insert(S("LANG"), S("C"));
    environment.insert(S("LC_ALL"), S("C"));
    child.setProcessEnvironment(environment);
    // Starts this same test program, narrowed to this one test. The filter repeats the test's
    // name, so the two must change together: with a filter that matches nothing, the child would
    // run no test and still exit with 0.
    child.start(QCoreApplication::applicationFilePath(),
                {S("--gtest_filter=DeploymentVersions.NumbersInNamesCompareByValueWhateverTheProcessLocale")});
    // -1 waits without a limit; the default would give up after 30 seconds.
    ASSERT_TRUE(child.waitForFinished(-1));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

TEST(DeploymentVersions, VersionsOfOneSettingsFile)
{
    EXPECT_EQ(DeploymentVersions::versions(settings("xros", R"("1.0", "2.0", "1.1")"), S("xros")), (QStringList{S("2.0"), S("1.1"), S("1.0")}));
    // One element that is not a string voids the whole list, whereas a string that is no version,
    // like "abc" above, costs only itself.
    EXPECT_TRUE(DeploymentVersions::versions(settings("xros", R"("1.0", 2)"), S("xros")).isEmpty());
    // The settings are valid but list another platform's key. This case and the wrong types and
    // cut-off JSON below give an empty list without an error.
    EXPECT_TRUE(DeploymentVersions::versions(settings("xros", R"("1.0")"), S("iphoneos")).isEmpty());
    EXPECT_TRUE(DeploymentVersions::versions(R"({"SupportedTargets": []})", S("xros")).isEmpty());
    EXPECT_TRUE(DeploymentVersions::versions("[]", S("xros")).isEmpty());
    EXPECT_TRUE(DeploymentVersions::versions("{", S("xros")).isEmpty());
}

TEST(DeploymentVersions, TheStandInsDeveloperFolderListsVersions)
{
    // Checks the platforms exactly but the versions just for being present. QMap returns its keys
    // sorted, which fixes the expected order.
    const QMap<QString, QStringList> versions = DeploymentVersions::versions(S(STANDIN_DEVELOPER_DIR));
    EXPECT_EQ(versions.keys(), (QStringList{S("iOS"), S("macOS")}));
    EXPECT_FALSE(versions.value(S("iOS")).isEmpty());
    EXPECT_FALSE(versions.value(S("macOS")).isEmpty());
}

TEST(ProjectFormat, ObjectVersionAndUpgradeCheck)
{
    Scratch scratch;
    // Each call overwrites the same project file and reads it again, so no case sees the text of
    // the one before.
    const auto format = [&](const QByteArray &text) {
        scratch.write(S("P.xcodeproj/project.pbxproj"), text);
        return ProjectDetailsReader::projectFormat(scratch(S("P.xcodeproj")));
    };
    // In LastUpgradeCheck the hundreds give the major version and the tens digit the minor one:
    // 1630 reads as 16.3 and 1500 as 15.0.
    EXPECT_EQ(format("{objectVersion = 77; objects = {R = {attributes = {LastUpgradeCheck = 1630;};};}; rootObject = R;}"),
              S("object version 77 \u00B7 upgraded for Xcode 16.3"));
    EXPECT_EQ(format("{objectVersion = 77; objects = {R = {attributes = {LastUpgradeCheck = 1500;};};}; rootObject = R;}"),
              S("object version 77 \u00B7 upgraded for Xcode 15.0"));
    EXPECT_EQ(format("{objectVersion = 77; objects = {R = {isa = PBXProject;};}; rootObject = R;}"), S("object version 77"));
    // A quoted "16.3" is not a whole number, so it gives no upgrade part, and without
    // objectVersion nothing is left to describe.
    EXPECT_EQ(format("{objects = {R = {attributes = {LastUpgradeCheck = \"16.3\";};};}; rootObject = R;}"), std::nullopt);
    // The root object has to be found first. The next case has the same attributes under a root
    // that exists and gets its text; it also shows that a leading "+" is accepted.
    EXPECT_EQ(format("{objects = {R = {attributes = {LastUpgradeCheck = +1640;};};}; rootObject = MISSING;}"), std::nullopt);
    EXPECT_EQ(format("{objects = {R = {attributes = {LastUpgradeCheck = +1640;};};}; rootObject = R;}"), S("upgraded for Xcode 16.4"));
    // Without a usable root object even the object version is withheld. The same holds below,
    // where the root is an array.
    EXPECT_EQ(format("{objectVersion = 77; objects = {R = {};};}"), std::nullopt);
    EXPECT_EQ(format("{objectVersion = 77; objects = {R = ();}; rootObject = R;}"), std::nullopt);
    // Text that does not parse, or a missing file, raises an error, unlike a readable project with
    // nothing to tell, which gives no value.
    EXPECT_THROW(format("{objectVersion = 77;"), platform::UserError);
    EXPECT_THROW(ProjectDetailsReader::projectFormat(scratch(S("missing.xcodeproj"))), platform::UserError);
}

} // namespace
