/*
 * Checks how package rows read from projects and pins read from a resolved file become one
 * dependency list. Rows with the same identity fold into the first of them, a pin then supplies
 * the version in use, and a pin that no row claims becomes an indirect row of its own. Input order
 * decides which row leads and which pin wins, so the tests list their inputs in a deliberate
 * order. The last test covers two helpers over targets: the lowest deployment version per
 * platform, and grouping by name.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "ProjectDetailsTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::V;

namespace {

using project_details_testing::S;

// The location is left empty on purpose, so a merge has to fill it from the pin; tests that match
// by location set it afterwards. The id is the identity with "spm:" in front, the same form that
// rows made from pins get.
ProjectDependency packageRow(const char *identity, const char *objectID, const char *projectPath, PackageRule rule)
{
    ProjectDependency row;
    row.id = S("spm:") + S(identity);
    row.name = S(identity);
    row.identity = S(identity);
    row.rule = std::move(rule);
    row.location = S("");
    row.objectID = S(objectID);
    row.projectPath = S(projectPath);
    return row;
}

// A version sets both the text and its parsed form, while a branch or revision leaves both unset.
// Pass std::nullopt for the earlier arguments to reach a later one.
ResolvedPin pin(const char *identity, const char *location, std::optional<const char *> version = std::nullopt,
                std::optional<const char *> branch = std::nullopt, std::optional<const char *> revision = std::nullopt)
{
    ResolvedPin result{S(identity), S(location), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    if (version) {
        result.versionText = S(*version);
        result.version = PackageVersion::parse(S(*version));
    }
    if (branch) result.branch = S(*branch);
    if (revision) result.revision = S(*revision);
    return result;
}

// Three rows share the identity "kit" and a pod stands between them, so the merge has to gather
// rows that are not adjacent without moving the pod's place in the list.
TEST(MergeDependencies, RowsOfSeveralProjectsBecomeOneWithMirrors)
{
    ProjectDependency first = packageRow("kit", "A1", "/w/App.xcodeproj/project.pbxproj", PackageRule::upToNextMajor(V("1.0.0")));
    first.products = {S("Kit")};
    first.usedBy = {S("Shared (App)")};
    ProjectDependency second = packageRow("kit", "B1", "/w/Widgets.xcodeproj/project.pbxproj", PackageRule::exact(V("1.3.0")));
    second.products = {S("KitUI"), S("Kit")};
    second.usedBy = {S("Shared (Widgets)"), S("Extension")};
    ProjectDependency again = first; // the same reference listed twice adds no mirror
    ProjectDependency pod;
    pod.id = S("pod:X");
    pod.manager = DependencyManager::cocoaPods;

    // Four rows go in and two come out: "kit" at the place of its first row, then the pod. The pin
    // is used up by "kit" and adds no row.
    const auto merged = ProjectDetailsReader::mergeDependencies({first, pod, second, again}, {pin("kit", "u", "1.2.7")});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].products, (QStringList{S("Kit"), S("KitUI")}));
    // Users are sorted, not kept in the order met, which would have put "Extension" last.
    EXPECT_EQ(merged[0].usedBy, (QStringList{S("Extension"), S("Shared (App)"), S("Shared (Widgets)")}));
    // A mirror keeps the second project's object, file and rule, so its exact 1.3.0 is not lost
    // while the merged row keeps the first project's rule.
    EXPECT_EQ(merged[0].mirrors, (QList<PackageMirror>{{S("B1"), S("/w/Widgets.xcodeproj/project.pbxproj"), PackageRule::exact(V("1.3.0"))}}));
    EXPECT_EQ(merged[0].rule, PackageRule::upToNextMajor(V("1.0.0")));
    EXPECT_EQ(merged[0].current, V("1.2.7"));
    EXPECT_EQ(merged[0].location, S("u")); // an empty location takes the pin's
    // A row of another package manager passes through unchanged.
    EXPECT_EQ(merged[1], pod);
}

TEST(MergeDependencies, PinsMatchByIdentityOrLocation)
{
    ProjectDependency foo = packageRow("foo", "A1", "/p", PackageRule::branch(S("main")));
    foo.location = S("https://mine/Foo.git");
    // The identities "foo" and "other" differ, so the match rests on the last part of the
    // locations, "Foo.git", although the hosts differ. The row keeps its own location because it
    // is not empty.
    const auto byLocation = ProjectDetailsReader::mergeDependencies({foo}, {pin("other", "https://x/Foo.git", "1.4.2", std::nullopt, "0123456789")});
    ASSERT_EQ(byLocation.size(), 1); // the matched pin becomes no row of its own
    EXPECT_EQ(byLocation[0].currentVersion, S("1.4.2"));
    EXPECT_EQ(byLocation[0].revision, S("0123456789"));
    EXPECT_EQ(byLocation[0].location, S("https://mine/Foo.git"));

    // The text for the current version comes from the pin's version, else its branch, else its
    // revision. The branch "main" therefore wins over the revision here, and the parsed version
    // stays unset because a branch is no version.
    const auto byBranch = ProjectDetailsReader::mergeDependencies({foo}, {pin("foo", "", std::nullopt, "main", "0123456789")});
    EXPECT_EQ(byBranch[0].currentVersion, S("main"));
    EXPECT_EQ(byBranch[0].current, std::nullopt);
    const auto byRevision = ProjectDetailsReader::mergeDependencies({foo}, {pin("foo", "", std::nullopt, std::nullopt, "0123456789")});
    // A bare revision is cut to its first eight characters, so "0123456789" shows as "01234567".
    EXPECT_EQ(byRevision[0].currentVersion, S("01234567"));
    // The first matching pin in file order, whichever way it matches.
    const auto firstOfTwo = ProjectDetailsReader::mergeDependencies({foo}, {pin("zzz", "https://x/foo", "2.0.0"), pin("foo", "", "1.0.0")});
    EXPECT_EQ(firstOfTwo[0].currentVersion, S("2.0.0"));
}

TEST(MergeDependencies, LocalRowsAreNeverMatchedAndUnclaimedPinsBecomeRows)
{
    const ProjectDependency local = packageRow("tools", "A2", "/p", PackageRule::local(S("../Tools")));
    // Seven inputs give five rows. The pin "tools" shares the local row's identity, so it neither
    // changes that row nor gets its own, and the second "log" pin is dropped because the first one
    // wins.
    const auto merged = ProjectDetailsReader::mergeDependencies(
        {local}, {pin("tools", "", "1.0.0"), pin("log", "https://example.com/apple/swift-log.git", "1.5.0"), pin("log", "x", "9.0.0"),
                  pin("b", "https://example.com/b.git", std::nullopt, "dev"), pin("c", "/", std::nullopt, std::nullopt, "fedcba9876543210"),
                  pin("d", "https://example.com/.git/")});
    ASSERT_EQ(merged.size(), 5);
    EXPECT_EQ(merged[0], local);

    // Compared as a whole, so the fields not set here must keep their defaults. The name is the
    // last part of the location without ".git", while id and identity come from the pin; direct is
    // false because no project lists the package.
    ProjectDependency log;
    log.id = S("spm:log");
    log.name = S("swift-log");
    log.identity = S("log");
    log.direct = false;
    log.rule = PackageRule::locked(V("1.5.0"));
    log.currentVersion = S("1.5.0");
    log.current = V("1.5.0");
    log.location = S("https://example.com/apple/swift-log.git");
    EXPECT_EQ(merged[1], log);
    EXPECT_EQ(merged[2].rule, PackageRule::branch(S("dev")));
    EXPECT_EQ(merged[2].name, S("b"));
    // With neither version nor branch there is no rule to show, so the row gets an unknown one
    // labelled "Resolved".
    EXPECT_EQ(merged[3].rule, PackageRule::unknown(S("Resolved")));
    EXPECT_EQ(merged[3].currentVersion, S("fedcba98"));
    EXPECT_EQ(merged[3].name, S("c")); // nothing left of "/": the identity
    // The last part of this location is just ".git", which leaves no name, so the identity stands
    // in again. The pin carries no version, branch or revision, so there is no current version
    // either.
    EXPECT_EQ(merged[4].name, S("d"));
    EXPECT_EQ(merged[4].currentVersion, std::nullopt);
}

TEST(ProjectPlatforms, LowestVersionPerPlatform)
{
    TargetDetails a;
    // Versions compare as numbers: "9" is lower than "10", though it would sort after it as text.
    // For tvOS the text "x" is no version and loses to "17.0".
    a.platforms = {{S("iOS"), S("16.0"), S("iPhone"), true}, {S("macOS"), S("10"), std::nullopt, false}};
    TargetDetails b;
    b.platforms = {{S("iOS"), S("15.0"), std::nullopt, true}, {S("macOS"), S("9"), std::nullopt, true}, {S("tvOS"), S("x"), std::nullopt, true}};
    TargetDetails c;
    c.platforms = {{S("tvOS"), S("17.0"), std::nullopt, true}};
    // The results for iOS and macOS equal b's entries in full, so a's "iPhone" does not appear
    // beside the version 15.0.
    EXPECT_EQ(ProjectDetailsReader::projectPlatforms({a, b, c}),
              (QList<PlatformDeployment>{{S("iOS"), S("15.0"), std::nullopt, true},
                                         {S("macOS"), S("9"), std::nullopt, true},
                                         {S("tvOS"), S("17.0"), std::nullopt, true}}));
    EXPECT_TRUE(ProjectDetailsReader::projectPlatforms({TargetDetails{}}).isEmpty());

    // Names are set only now because the platform check does not need them. Two targets that share
    // a name, as targets of different projects can, stay separate entries in input order.
    a.name = S("Shared");
    b.name = S("Shared");
    c.name = S("App");
    const auto groups = ProjectDetailsReader::targetsByName({a, b, c});
    EXPECT_EQ(groups.value(S("Shared")), (QList<TargetDetails>{a, b}));
    EXPECT_EQ(groups.value(S("App")), QList<TargetDetails>{c});
}

} // namespace
