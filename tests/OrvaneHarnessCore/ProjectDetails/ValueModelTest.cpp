/*
 * Pins down the value types behind project details: versions, package rules, package identities,
 * manager names, deployment targets and dependency rows. Most tests walk a table of inputs and
 * expected results and name the failing input in the message. Versions come first because the
 * later rule and dependency tests build their values from them through V(). Nothing here touches
 * files or processes; the paths are plain text.
 */
#include "OrvaneHarnessCore/ProjectDetails/DependencyManager.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageIdentity.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageRule.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageVersion.h"
#include "OrvaneHarnessCore/ProjectDetails/PlatformDeployment.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDependency.h"
#include "OrvaneHarnessCore/ProjectDetails/TargetDetails.h"
#include "ProjectDetailsTestSupport.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::V;

namespace {

// An expected nullopt means that parse() must refuse the text.
struct ParseCase {
    const char *text;
    std::optional<PackageVersion> expected;
};

TEST(PackageVersion, ParsesTheFormsDependencyManagersWrite)
{
    // Missing components count as 0, surrounding white space and a leading "v" go, and build
    // metadata after "+" is dropped. The first hyphen starts the pre-release and later ones belong
    // to it, so "2.0.0-rc-1.x" gives "rc-1" and "x". Empty pieces are skipped, as in "beta..1",
    // but a pre-release with no piece left, as in "1.0.0-.", is refused. A component may have nine
    // digits, not ten.
    const ParseCase cases[] = {
        {"v1.2", PackageVersion{1, 2, 0, {}}},
        {"V10", PackageVersion{10, 0, 0, {}}},
        {" 1.2.3", PackageVersion{1, 2, 3, {}}},
        {"1.2.3\n", PackageVersion{1, 2, 3, {}}},
        {"01.002.0003", PackageVersion{1, 2, 3, {}}},
        {"1.2.3+build.7", PackageVersion{1, 2, 3, {}}},
        {"1.2.3-rc.1+exp", PackageVersion{1, 2, 3, {QStringLiteral("rc"), QStringLiteral("1")}}},
        {"1.0.0-beta..1", PackageVersion{1, 0, 0, {QStringLiteral("beta"), QStringLiteral("1")}}},
        {"2.0.0-rc-1.x", PackageVersion{2, 0, 0, {QStringLiteral("rc-1"), QStringLiteral("x")}}},
        {"999999999.0.0", PackageVersion{999999999, 0, 0, {}}},
        {"v\u0661.0", std::nullopt}, // a numeric letter lets the "v" go, but the core is ASCII digits only
        {"", std::nullopt},
        {"v", std::nullopt},
        {"version", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..2", std::nullopt},
        {"-1.0.0", std::nullopt},
        {"1.0.0-", std::nullopt},
        {"1.0.0-.", std::nullopt},
        {"1234567890.0.0", std::nullopt},
        {"1.0.0-beta_1", std::nullopt},
        {"1.x", std::nullopt},
        {"+1.0", std::nullopt},
    };
    for (const ParseCase &c : cases) {
        EXPECT_EQ(PackageVersion::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
    // A pre-release identifier of 40 characters is the longest accepted; one more and the whole
    // version is refused.
    const QString longest(40, QLatin1Char('a'));
    EXPECT_EQ(PackageVersion::parse(QStringLiteral("1.0.0-") + longest), (PackageVersion{1, 0, 0, {longest}}));
    EXPECT_EQ(PackageVersion::parse(QStringLiteral("1.0.0-") + longest + QLatin1Char('a')), std::nullopt);
}

TEST(PackageVersion, TextFormHasThreeComponents)
{
    EXPECT_EQ(V("v1.2").description(), QStringLiteral("1.2.0"));
    EXPECT_EQ(V("2.0.0-rc.1+exp").description(), QStringLiteral("2.0.0-rc.1"));
    // Stepping up resets the lower components and drops the pre-release, so the result can serve
    // as the open upper bound of a rule.
    EXPECT_EQ(V("1.2.3").nextMajor(), V("2.0.0"));
    EXPECT_EQ(V("1.2.3-beta").nextMinor(), V("1.3.0"));
}

TEST(PackageVersion, OrdersPreReleasesBelowTheirRelease)
{
    // Ascending order. "RC" comes before "alpha" because upper case letters sort below lower case
    // in plain character order. A shorter list comes before its extension (alpha, alpha.1), a
    // number before a word (alpha.1, alpha.beta), and numbers go by value (beta.2, beta.11).
    const char *chain[] = {"1.0.0-RC", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
    // Compares all 66 pairs in both directions, not just neighbours, so an ordering that isn't
    // transitive fails too.
    for (size_t i = 0; i + 1 < std::size(chain); ++i) {
        for (size_t j = i + 1; j < std::size(chain); ++j) {
            EXPECT_LT(V(chain[i]), V(chain[j])) << chain[i] << " < " << chain[j];
            EXPECT_GT(V(chain[j]), V(chain[i]));
        }
    }
    EXPECT_EQ(V("1.0"), V("1.0.0"));
    // Equal versions must hash alike, or a hash container would treat the two spellings as
    // different keys.
    EXPECT_EQ(qHash(V("1.0")), qHash(V("1.0.0")));
    EXPECT_NE(qHash(V("1.0.0-a")), qHash(V("1.0.0")));
    // Numeric identifiers by value; equal values written differently compare as text.
    EXPECT_LT(V("1.0.0-2"), V("1.0.0-10"));
    // Both identifiers have the value 1, so the text decides, and "01" sorts before "1".
    EXPECT_LT(V("1.0.0-01"), V("1.0.0-1"));
    EXPECT_NE(V("1.0.0-01"), V("1.0.0-1"));
    // The second hyphen belongs to the identifier, which reads as the number -5. As a word it
    // would sort above 3.
    EXPECT_LT(V("1.0.0--5"), V("1.0.0-3"));
    // Beyond 64 bits an identifier of digits is a word, and words are above numbers.
    EXPECT_GT(V("1.0.0-99999999999999999999"), V("1.0.0-100"));
}

// One question to a rule: may this version be chosen under it?
struct AdmitCase {
    PackageRule rule;
    const char *version;
    bool admitted;
};

TEST(PackageRule, AdmitsVersionsInsideItsBounds)
{
    // The lower bound is included and the upper one is not. A pre-release gets in only if the
    // lower bound is itself one: 1.5.0-beta fails from 1.2.0 but passes from 1.0.0-alpha. Major
    // version 0 gets no special treatment, so 0.3.0 up to the next major reaches 0.9.9. Rules
    // without a version, such as a branch or a local path, admit none.
    const AdmitCase cases[] = {
        {PackageRule::upToNextMajor(V("1.2.0")), "1.2.0", true},
        {PackageRule::upToNextMajor(V("1.2.0")), "1.99.0", true},
        {PackageRule::upToNextMajor(V("1.2.0")), "1.1.9", false},
        {PackageRule::upToNextMajor(V("1.2.0")), "2.0.0", false},
        {PackageRule::upToNextMajor(V("1.2.0")), "1.5.0-beta", false},
        {PackageRule::upToNextMajor(V("1.0.0-alpha")), "1.5.0-beta", true},
        {PackageRule::upToNextMajor(V("0.3.0")), "0.9.9", true},
        {PackageRule::upToNextMajor(V("0.3.0")), "1.0.0", false},
        {PackageRule::upToNextMinor(V("1.2.0")), "1.2.9", true},
        {PackageRule::upToNextMinor(V("1.2.0")), "1.3.0", false},
        {PackageRule::range(V("1.0.0"), V("2.0.0")), "1.0.0", true},
        {PackageRule::range(V("1.0.0"), V("2.0.0")), "2.0.0", false},
        {PackageRule::range(V("1.0.0-rc.1"), V("2.0.0")), "1.0.0-rc.2", true},
        {PackageRule::exact(V("1.2.3")), "1.2.3", true},
        {PackageRule::exact(V("1.2.3")), "1.2.4", false},
        {PackageRule::locked(V("1.2.3")), "1.2.3", true},
        {PackageRule::locked(V("1.2.3")), "1.2.2", false},
        {PackageRule::branch(QStringLiteral("main")), "1.0.0", false},
        {PackageRule::revision(QStringLiteral("abc")), "1.0.0", false},
        {PackageRule::local(QStringLiteral("../Kit")), "1.0.0", false},
        {PackageRule::unknown(QStringLiteral("x")), "1.0.0", false},
    };
    for (const AdmitCase &c : cases) {
        EXPECT_EQ(c.rule.admits(V(c.version)), c.admitted) << c.rule.label().toStdString() << " admits " << c.version;
    }
}

TEST(PackageRule, BothTextsOfEveryKind)
{
    // The label and the requirement text are separate wordings of one rule. The version is the
    // exact one or the lower bound, and nullopt for kinds that have none.
    struct TextCase {
        PackageRule rule;
        const char *label;
        const char *requirement;
        std::optional<PackageVersion> version;
    };
    // Bounds are printed in full, so 1.0 shows as 1.0.0. A revision is cut to its first eight
    // characters in the requirement text, and a shorter one stays whole. Exact and locked differ
    // in their label but share the wording "exactly".
    const TextCase cases[] = {
        {PackageRule::exact(V("1.2.3")), "Exact 1.2.3", "exactly 1.2.3", V("1.2.3")},
        {PackageRule::upToNextMajor(V("1.4.2-beta")), "1.4.2-beta up to next major", "1.4.2-beta..<2.0.0", V("1.4.2-beta")},
        {PackageRule::upToNextMinor(V("2.1.0")), "2.1.0 up to next minor", "2.1.0..<2.2.0", V("2.1.0")},
        {PackageRule::range(V("1.0"), V("3.0")), "1.0.0 up to 3.0.0", "1.0.0..<3.0.0", V("1.0.0")},
        {PackageRule::branch(QStringLiteral("main")), "Branch main", "branch main", std::nullopt},
        {PackageRule::revision(QStringLiteral("0123456789abcdef")), "Pinned revision", "revision 01234567", std::nullopt},
        {PackageRule::revision(QStringLiteral("abc")), "Pinned revision", "revision abc", std::nullopt},
        {PackageRule::local(QStringLiteral("../Kit")), "Local package", "the local package at ../Kit", std::nullopt},
        {PackageRule::locked(V("5.8.1")), "Locked 5.8.1", "exactly 5.8.1", V("5.8.1")},
        {PackageRule::unknown(QStringLiteral("Custom")), "Custom", "Custom", std::nullopt},
    };
    for (const TextCase &c : cases) {
        EXPECT_EQ(c.rule.label(), QString::fromUtf8(c.label));
        EXPECT_EQ(c.rule.requirementText(), QString::fromUtf8(c.requirement));
        EXPECT_EQ(c.rule.version(), c.version) << c.label;
    }
    EXPECT_EQ(PackageRule::exact(V("1.0.0")), PackageRule::exact(V("1.0")));
    // The kind takes part in equality, so rules with the same version or the same text still
    // differ.
    EXPECT_NE(PackageRule::exact(V("1.0.0")), PackageRule::locked(V("1.0.0")));
    EXPECT_NE(PackageRule::branch(QStringLiteral("a")), PackageRule::revision(QStringLiteral("a")));
}

TEST(PackageIdentity, IsTheLastPathPieceInLowerCase)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://github.com/Org/Swift-Log.git", "swift-log"},
        {"git@github.com:Org/Repo.git", "repo"},
        {"git@github.com:Repo", "repo"},
        {"https://example.com/x/y/", "y"},
        {"../Packages/MyPkg", "mypkg"},
        {"https://example.com/org/repo.git/", "repo.git"},
        {"  https://example.com/Kit.git\n", "kit"},
        {"ssh://git@host:22/org/Tool.git", "tool"},
        {"", ""},
        {"///", "///"},
    };
    for (const auto &[location, identity] : cases) {
        EXPECT_EQ(packageIdentity(QString::fromUtf8(location)), QString::fromUtf8(identity)) << location;
    }
}

TEST(DependencyManager, RawValuesAreTheDisplayTexts)
{
    EXPECT_EQ(toString(DependencyManager::swiftPackage), QStringLiteral("Swift package"));
    EXPECT_EQ(toString(DependencyManager::cocoaPods), QStringLiteral("CocoaPods"));
    EXPECT_EQ(toString(DependencyManager::carthage), QStringLiteral("Carthage"));
    EXPECT_EQ(dependencyManagerFromString(QStringLiteral("CocoaPods")), DependencyManager::cocoaPods);
    // The lookup is case sensitive, so a text must match the display form exactly.
    EXPECT_EQ(dependencyManagerFromString(QStringLiteral("cocoapods")), std::nullopt);
    EXPECT_EQ(qHash(DependencyManager::carthage), qHash(QStringLiteral("Carthage")));
}

TEST(PlatformDeployment, SettingKeysAndTargetValues)
{
    EXPECT_EQ(PlatformDeployment::settingKey(QStringLiteral("Mac Catalyst")), QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET"));
    EXPECT_EQ(PlatformDeployment::settingKey(QStringLiteral("visionOS")), QStringLiteral("XROS_DEPLOYMENT_TARGET"));
    EXPECT_EQ(PlatformDeployment::settingKey(QStringLiteral("Linux")), std::nullopt);
    // The static lookup by name gives Mac Catalyst the iOS key, but a deployment entry for it
    // reports no key of its own.
    EXPECT_EQ((PlatformDeployment{QStringLiteral("Mac Catalyst"), QStringLiteral("15.0"), {}, true}.settingKey()), std::nullopt);
    EXPECT_EQ((PlatformDeployment{QStringLiteral("macOS"), QStringLiteral("14.0"), {}, true}.settingKey()),
              QStringLiteral("MACOSX_DEPLOYMENT_TARGET"));

    TargetDetails target;
    target.marketingVersion = QStringLiteral("1.4");
    // Mac Catalyst stands first on purpose: asking for the iOS key must pass over its 15.0 and
    // return the 16.0 of the iOS entry.
    target.platforms = {{QStringLiteral("Mac Catalyst"), QStringLiteral("15.0"), {}, true}, {QStringLiteral("iOS"), QStringLiteral("16.0"), {}, true}};
    EXPECT_EQ(target.settingValue(QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET")), QStringLiteral("16.0"));
    EXPECT_EQ(target.settingValue(QStringLiteral("MARKETING_VERSION")), QStringLiteral("1.4"));
    // A setting the target has no value for gives nullopt, be it an unset build number or a
    // platform it lacks.
    EXPECT_EQ(target.settingValue(QStringLiteral("CURRENT_PROJECT_VERSION")), std::nullopt);
    EXPECT_EQ(target.settingValue(QStringLiteral("MACOSX_DEPLOYMENT_TARGET")), std::nullopt);
}

TEST(ProjectDependency, DeclarationsAreItsOwnThenItsMirrors)
{
    ProjectDependency row;
    row.rule = PackageRule::upToNextMajor(V("1.0.0"));
    row.projectPath = QStringLiteral("/w/App.xcodeproj/project.pbxproj");
    // The mirror is the same package declared by a second project, with a rule of its own that may
    // differ from the row's.
    row.mirrors = {{QStringLiteral("B1"), QStringLiteral("/w/Widgets.xcodeproj/project.pbxproj"), PackageRule::exact(V("1.3.0"))}};
    const QList<PackageDeclaration> both{{QStringLiteral("App"), row.rule}, {QStringLiteral("Widgets"), PackageRule::exact(V("1.3.0"))}};
    EXPECT_EQ(row.declarations(), both);
    // The row's own declaration counts only if it is direct and has a project path. Taking away
    // either one leaves just the mirror, which is what both.mid(1) holds.
    row.direct = false;
    EXPECT_EQ(row.declarations(), both.mid(1));
    row.direct = true;
    row.projectPath.reset();
    EXPECT_EQ(row.declarations(), both.mid(1));
    // The name comes from the folder that holds project.pbxproj, less its ".xcodeproj" ending.
    // Other dots stay, so "My.App" isn't cut to "My".
    EXPECT_EQ(projectName(QStringLiteral("/a/b/App.xcodeproj/project.pbxproj")), QStringLiteral("App"));
    EXPECT_EQ(projectName(QStringLiteral("My.App.xcodeproj/project.pbxproj")), QStringLiteral("My.App"));
}

} // namespace
