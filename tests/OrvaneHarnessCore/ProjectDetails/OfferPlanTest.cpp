/*
 * Builds dependencies, remote releases and project snapshots in memory and compares the offers and
 * plans computed from them with values written out in full. Small helpers turn version texts into
 * releases and Swift package rows; two snapshot builders supply the larger inputs for the plan
 * tests. Offers reach a package plan through a hash keyed by row id, so an id such as spm:kit has
 * to match the one the helper derives from the name. Many expected lists are ordered, so the order
 * of rows and targets in a snapshot is part of what is tested.
 */
#include "OrvaneHarnessCore/ProjectDetails/BuildSettingPlan.h"
#include "OrvaneHarnessCore/ProjectDetails/DependencyOffer.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdatePlan.h"
#include "ProjectDetailsTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::V;
using Field = PackageUpdatePlan::Field;

namespace orvane {
// GoogleTest finds these printers by argument-dependent lookup, so they have to stay in the
// namespace of the types they print. A changed requirement field reads like "minimumVersion
// 1.2.0->1.3.0".
inline void PrintTo(const PackageUpdatePlanField &field, std::ostream *out)
{
    *out << field.key.toStdString() << " " << field.from.toStdString() << "->" << field.to.toStdString();
}
// Prints all five parts with "-" for an unset one, so a failed comparison of whole offers shows
// which part differs.
inline void PrintTo(const DependencyOffer &offer, std::ostream *out)
{
    const auto v = [](const std::optional<PackageVersion> &version) { return version ? version->description().toStdString() : std::string("-"); };
    const auto t = [](const std::optional<QString> &text) { return text ? text->toStdString() : std::string("-"); };
    *out << "{update " << v(offer.update) << " major " << v(offer.major) << " branch " << t(offer.branchRevision) << " failure "
         << t(offer.failure) << " held " << t(offer.held) << "}";
}
// Change is nested in BuildSettingPlan, and lookup for a nested type also covers the namespace
// around its class, so this overload is found too.
inline void PrintTo(const BuildSettingPlan::Change &change, std::ostream *out)
{
    *out << change.projectPath.toStdString() << " " << change.objectID.toStdString() << " " << change.key.toStdString() << "="
         << change.value.toStdString();
}
} // namespace orvane

namespace {

// Keeps the order given. V throws on a malformed text, so a typo in a table stops the test instead
// of quietly dropping a release.
QList<PackageVersion> versions(std::initializer_list<const char *> texts)
{
    QList<PackageVersion> list;
    for (const char *text : texts) list.push_back(V(text));
    return list;
}

// Makes a Swift package row whose identity is the lower-cased name and whose id is "spm:" plus
// that identity: "Kit" gives "kit" and "spm:kit". The manager, the direct flag and the revision
// keep the defaults of the type; a test that needs other values sets them afterwards.
ProjectDependency package(const char *name, PackageRule rule, std::optional<const char *> current = std::nullopt)
{
    ProjectDependency row;
    row.name = QString::fromUtf8(name);
    row.identity = row.name.toLower();
    row.id = QStringLiteral("spm:") + row.identity;
    row.rule = std::move(rule);
    // With no version given, both the text and the parsed version stay unset, which is what makes
    // the offer tests fall back to the version in the rule.
    if (current) {
        row.currentVersion = QString::fromUtf8(*current);
        row.current = PackageVersion::parse(row.currentVersion.value());
    }
    return row;
}

// One row of the offer table. An empty update or major means that no such offer is expected, and
// the first text is printed when the row fails.
struct OfferCase {
    const char *what;
    ProjectDependency dependency;
    RemoteReleases releases;
    std::optional<const char *> update;
    std::optional<const char *> major;
};

// The base is the current version, or else the version in the rule. From 1.2.3, 1.3.0 is the
// newest release with the same major number and 3.0.0 the newest with a higher one. From
// 2.0.0-beta.1, the final 2.0.0 outranks 2.0.0-beta.2, while 3.0.0-beta.1 is not offered as a
// major. In the last row the current 2.0.0 counts rather than the 1.0.0 of the rule, and an equal
// version is no update.
TEST(DependencyOffer, OffersTheNewestUpdateAndMajor)
{
    const OfferCase cases[] = {
        {"pre-releases never offered to a release", package("Kit", PackageRule::upToNextMajor(V("1.2.0")), "1.2.3"),
         {versions({"1.2.4", "1.3.0", "2.0.0", "2.1.0-beta.1", "3.0.0"}), {}, {}}, "1.3.0", "3.0.0"},
        {"a pre-release base lets pre-releases take part", package("Kit", PackageRule::exact(V("2.0.0-beta.1")), "2.0.0-beta.1"),
         {versions({"2.0.0-beta.2", "2.0.0", "3.0.0-beta.1"}), {}, {}}, "2.0.0", std::nullopt},
        {"without a current version the rule's version is the base", package("Kit", PackageRule::upToNextMajor(V("1.0.0"))),
         {versions({"0.9.0", "1.0.0", "1.5.0", "2.0.0"}), {}, {}}, "1.5.0", "2.0.0"},
        {"an unknown rule without a current version has no base", package("Kit", PackageRule::unknown(QStringLiteral("x"))),
         {versions({"1.0.0", "2.0.0"}), {}, {}}, std::nullopt, std::nullopt},
        {"an unknown rule with a current version", package("Kit", PackageRule::unknown(QStringLiteral("x")), "1.0.0"),
         {versions({"1.1.0", "2.0.0"}), {}, {}}, "1.1.0", "2.0.0"},
        {"nothing above the current version", package("Kit", PackageRule::upToNextMajor(V("1.0.0")), "2.0.0"),
         {versions({"1.0.0", "2.0.0"}), {}, {}}, std::nullopt, std::nullopt},
    };
    for (const OfferCase &c : cases) {
        const DependencyOffer offer(c.dependency, c.releases);
        EXPECT_EQ(offer.update, c.update ? std::optional(V(*c.update)) : std::nullopt) << c.what;
        EXPECT_EQ(offer.major, c.major ? std::optional(V(*c.major)) : std::nullopt) << c.what;
        // The constructor is expected to leave the hold text empty; in the hold test below it is
        // holdReason() that fills it.
        EXPECT_FALSE(offer.held) << c.what;
    }
}

TEST(DependencyOffer, FailuresRevisionsLocalsAndBranches)
{
    // The braces fill the released versions, then the remote revision of the branch, then the
    // failure text. Here nothing but the failure is known.
    const RemoteReleases failed{{}, {}, QStringLiteral("No remote address is recorded for Kit.")};
    for (const PackageRule &rule : {PackageRule::upToNextMajor(V("1.0.0")), PackageRule::revision(QStringLiteral("abc")),
                                    PackageRule::branch(QStringLiteral("main"))}) {
        // With neither versions nor a revision at hand, the failure is passed on for each of these
        // rules, the fixed revision included.
        const DependencyOffer offer(package("Kit", rule), failed);
        EXPECT_EQ(offer.failure, failed.failure);
        EXPECT_FALSE(offer.update || offer.major || offer.branchRevision || offer.held);
    }
    // Revision and local dependencies get the empty offer whatever the releases say.
    const RemoteReleases mixed{versions({"9.0.0"}), {}, QStringLiteral("Partly failed.")};
    // This time the failure comes along with a version, and the expected offer is empty: neither
    // 9.0.0 nor the failure text shows up.
    EXPECT_EQ(DependencyOffer(package("Kit", PackageRule::local(QStringLiteral("../Kit"))), mixed), DependencyOffer());
    EXPECT_EQ(DependencyOffer(package("Kit", PackageRule::revision(QStringLiteral("abc"))), mixed), DependencyOffer());

    // A branch has no version to compare, so the offer depends on whether the remote revision
    // differs from the one recorded in the row.
    ProjectDependency branch = package("Kit", PackageRule::branch(QStringLiteral("main")));
    branch.revision = QStringLiteral("ABCDEF");
    EXPECT_EQ(DependencyOffer(branch, {{}, QStringLiteral("abcdef"), {}}), DependencyOffer()); // only the letter case differs
    EXPECT_EQ(DependencyOffer(branch, {{}, QStringLiteral("123456"), {}}).branchRevision, QStringLiteral("123456"));
    // Without a recorded revision there is nothing to match, so the remote one is offered.
    branch.revision.reset();
    EXPECT_EQ(DependencyOffer(branch, {{}, QStringLiteral("123456"), {}}).branchRevision, QStringLiteral("123456"));
}

TEST(DependencyOffer, HoldTextsWordForWord)
{
    ProjectDependency kit = package("Kit", PackageRule::upToNextMajor(V("1.2.0")), "1.2.3");
    const DependencyOffer offer(kit, {versions({"1.3.0", "2.0.0"}), {}, {}});
    // The hold texts below name 1.3.0, so the test stops here if the starting offer is already
    // different.
    ASSERT_EQ(offer.update, V("1.3.0"));
    ASSERT_EQ(offer.major, V("2.0.0"));

    // A mirror is the same package referenced from another project: object id, project file, rule.
    // The message takes the name Widgets from the .xcodeproj folder in that path.
    kit.mirrors = {{QStringLiteral("E1"), QStringLiteral("/w/Widgets.xcodeproj/project.pbxproj"), PackageRule::branch(QStringLiteral("main"))}};
    // One requirement that can't be rewritten clears both the update and the major. The text names
    // the update, 1.3.0, although 2.0.0 is held as well.
    DependencyOffer held = offer.holdReason(kit);
    EXPECT_FALSE(held.update);
    EXPECT_FALSE(held.major);
    EXPECT_EQ(held.held, QStringLiteral("The Widgets project requires branch main, so 1.3.0 cannot be installed. "
                                        "Orvane changes only version requirements."));

    kit.mirrors = {{QStringLiteral("E1"), QStringLiteral("/w/Widgets.xcodeproj/project.pbxproj"), PackageRule::exact(V("1.2.3"))}};
    EXPECT_EQ(offer.holdReason(kit), offer); // the "version" field can be rewritten

    // The mirror goes first, so that the manifest is the one requirement that could hold the
    // offer.
    kit.mirrors.clear();
    // A manifest entry holds the path, the package name and the rule. The text of an unknown rule
    // appears in the message exactly as given, quotes included.
    kit.manifests = {{QStringLiteral("/w/Packages/Tools/Package.swift"), QStringLiteral("Tools"), PackageRule::unknown(QStringLiteral("\"1.0.0\"...\"1.9.0\""))}};
    held = offer.holdReason(kit);
    EXPECT_EQ(held.held, QStringLiteral("Tools's Package.swift requires \"1.0.0\"...\"1.9.0\", so 1.3.0 cannot be installed. "
                                        "Orvane changes only a requirement written as a version literal."));
    EXPECT_FALSE(held.update || held.major);

    // The update passes, the major is held: only the major goes, and the text names it.
    kit.manifests = {{QStringLiteral("/w/Packages/Tools/Package.swift"), QStringLiteral("Tools"), PackageRule::upToNextMinor(V("1.3.0"))},
                     {QStringLiteral("/w/Packages/Lint/Package.swift"), QStringLiteral("Lint"), PackageRule::range(V("1.0.0"), V("2.0.0"))}};
    DependencyOffer both;
    both.update = V("1.3.5");
    both.major = PackageVersion{3, 0, 0, {QStringLiteral("x")}}; // cannot be admitted by a release rule, but can be written
    EXPECT_EQ(both.holdReason(kit), both);
    // "3.0.0-" and 82 letters make 88 characters, above the 81 that the edit field test below
    // still accepts.
    both.major = PackageVersion{3, 0, 0, {QString(82, QLatin1Char('a'))}}; // too long to write
    held = both.holdReason(kit);
    EXPECT_EQ(held.update, V("1.3.5"));
    EXPECT_FALSE(held.major);
    // Both manifests stand in the way of the major, and the text names Tools, the first in the
    // list. Only the beginning is compared because the long version follows.
    EXPECT_TRUE(held.held->startsWith(QStringLiteral("Tools's Package.swift requires 1.3.0..<1.4.0, so 3.0.0-a")));
}

// The expected value has two kinds of "no edits": an empty list means the rule can stay as it is,
// while no list at all means the version can't be written.
struct EditCase {
    PackageRule rule;
    const char *version;
    std::optional<QList<Field>> expected;
};

TEST(PackageRuleEditFields, Table)
{
    const auto f = [](const char *key, const char *from, const char *to) { return Field{QString::fromUtf8(key), QString::fromUtf8(from), QString::fromUtf8(to)}; };
    const EditCase cases[] = {
        {PackageRule::upToNextMinor(V("1.2.0")), "1.2.5", QList<Field>{}},
        {PackageRule::upToNextMinor(V("1.2.0")), "1.3.0",
         QList<Field>{f("minimumVersion", "1.2.0", "1.3.0"), f("kind", "upToNextMinorVersion", "upToNextMajorVersion")}},
        {PackageRule::upToNextMinor(V("1.2.0")), "1.1.0",
         QList<Field>{f("minimumVersion", "1.2.0", "1.1.0"), f("kind", "upToNextMinorVersion", "upToNextMajorVersion")}},
        {PackageRule::upToNextMinor(V("1.2.5")), "1.2.1", QList<Field>{f("minimumVersion", "1.2.5", "1.2.1")}},
        {PackageRule::range(V("1.0.0"), V("2.0.0")), "2.1.0",
         QList<Field>{f("minimumVersion", "1.0.0", "2.1.0"), f("maximumVersion", "2.0.0", "3.0.0")}},
        {PackageRule::range(V("1.0.0"), V("2.0.0")), "1.5.0", QList<Field>{}},
        {PackageRule::range(V("1.0.0"), V("2.0.0")), "0.9.0", QList<Field>{f("minimumVersion", "1.0.0", "0.9.0")}},
        {PackageRule::upToNextMajor(V("1.2.0")), "2.0.0", QList<Field>{f("minimumVersion", "1.2.0", "2.0.0")}},
        {PackageRule::exact(V("1.2.3")), "1.3.0", QList<Field>{f("version", "1.2.3", "1.3.0")}},
        {PackageRule::locked(V("1.2.3")), "1.2.3", QList<Field>{}},
        {PackageRule::branch(QStringLiteral("main")), "1.3.0", QList<Field>{}},
        {PackageRule::unknown(QStringLiteral("x")), "1.3.0", QList<Field>{}},
    };
    for (const EditCase &c : cases) EXPECT_EQ(c.rule.editFields(V(c.version)), c.expected) << c.version;

    // 82 characters, or a character outside the literal set: nothing can be written.
    EXPECT_EQ(PackageRule::exact(V("1.0.0")).editFields(PackageVersion{1, 0, 0, {QString(76, QLatin1Char('a'))}}), std::nullopt);
    // "1.0.0-" takes six characters, so 75 letters make 81, which is still accepted, and the 76
    // above make 82, which is not.
    EXPECT_TRUE(PackageRule::exact(V("1.0.0")).editFields(PackageVersion{1, 0, 0, {QString(75, QLatin1Char('a'))}}));
    // The version is built from its parts because the line break has to reach editFields() without
    // going through the parser.
    EXPECT_EQ(PackageRule::exact(V("1.0.0")).editFields(PackageVersion{1, 0, 0, {QStringLiteral("a\nb")}}), std::nullopt);
}

// Shared by both package plan tests. Each row stands for a different outcome, and the order of the
// rows shows up in the expected requests, so adding or moving a row changes those lists.
ProjectDetailsSnapshot planSnapshot()
{
    ProjectDetailsSnapshot snapshot;
    snapshot.containerPath = QStringLiteral("/w/App.xcworkspace");
    snapshot.kind = QStringLiteral("Workspace");
    snapshot.resolvedPath = QStringLiteral("/w/App.xcworkspace/xcshareddata/swiftpm/Package.resolved");
    snapshot.podDirectory = QStringLiteral("/w");

    // Kit is required in four places: its own project, one mirror and two manifests. For 1.3.0 the
    // own rule, the mirror and Lint need an edit, while Tools already admits it.
    ProjectDependency kit = package("Kit", PackageRule::upToNextMinor(V("1.2.0")), "1.2.3");
    kit.objectID = QStringLiteral("E1");
    kit.projectPath = QStringLiteral("/w/App.xcodeproj/project.pbxproj");
    kit.mirrors = {{QStringLiteral("E9"), QStringLiteral("/w/Widgets.xcodeproj/project.pbxproj"), PackageRule::exact(V("1.2.3"))}};
    kit.manifests = {{QStringLiteral("/w/Tools/Package.swift"), QStringLiteral("Tools"), PackageRule::upToNextMajor(V("1.0.0"))},
                     {QStringLiteral("/w/Lint/Package.swift"), QStringLiteral("Lint"), PackageRule::exact(V("1.2.3"))}};
    // Log has a revision but no version, so it counts as resolved although its request has no
    // version to start from.
    ProjectDependency log = package("Log", PackageRule::branch(QStringLiteral("main")));
    log.revision = QStringLiteral("aaaa");
    // Fresh has neither a version nor a revision, which stands for a package that is not resolved
    // yet.
    ProjectDependency fresh = package("Fresh", PackageRule::upToNextMajor(V("1.0.0")));
    ProjectDependency pinned = package("Pinned", PackageRule::revision(QStringLiteral("abc")));
    ProjectDependency indirect = package("Deep", PackageRule::exact(V("0.1.0")), "0.1.0");
    // Deep is pulled in by another package. It matters when the whole graph is floated.
    indirect.direct = false;
    ProjectDependency bPod = project_details_testing::podRow("B", "1.0.0", true);
    ProjectDependency aPod = project_details_testing::podRow("A", "1.0.0", true);
    // B stands before A on purpose: the requests keep this order while the pod list comes out
    // sorted.
    snapshot.dependencies = {bPod, aPod, kit, log, fresh, pinned, indirect};
    return snapshot;
}

TEST(PackageUpdatePlan, MakesEditsRequestsAndReleases)
{
    const ProjectDetailsSnapshot snapshot = planSnapshot();
    QHash<QString, DependencyOffer> offers;
    offers[QStringLiteral("spm:kit")].update = V("1.3.0");
    offers[QStringLiteral("spm:log")].branchRevision = QStringLiteral("0123456789abcdef");
    offers[QStringLiteral("pod:B")].update = V("1.1.0");
    offers[QStringLiteral("pod:A")].update = V("1.0.1");
    // Pinned follows a fixed revision, so even an offer made for it by hand must not lead to a
    // request or an edit.
    offers[QStringLiteral("spm:pinned")].update = V("9.0.0");
    // The selection also names Deep, which has no offer, and an id that no row has; neither may
    // add anything to the plan.
    const QSet<QString> all{QStringLiteral("pod:B"), QStringLiteral("pod:A"), QStringLiteral("spm:kit"), QStringLiteral("spm:log"),
                            QStringLiteral("spm:fresh"), QStringLiteral("spm:pinned"), QStringLiteral("spm:deep"), QStringLiteral("spm:nothing")};
    // After the snapshot come the selected ids, the ids for which the major is wanted, whether to
    // float the whole graph, and the offers.
    const PackageUpdatePlan plan = PackageUpdatePlan::make(snapshot, all, {}, false, offers);

    const QList<PackageUpdatePlan::RequirementEdit> edits{
        {QStringLiteral("/w/App.xcodeproj/project.pbxproj"), QStringLiteral("E1"),
         {{QStringLiteral("minimumVersion"), QStringLiteral("1.2.0"), QStringLiteral("1.3.0")},
          {QStringLiteral("kind"), QStringLiteral("upToNextMinorVersion"), QStringLiteral("upToNextMajorVersion")}}},
        {QStringLiteral("/w/Widgets.xcodeproj/project.pbxproj"), QStringLiteral("E9"),
         {{QStringLiteral("version"), QStringLiteral("1.2.3"), QStringLiteral("1.3.0")}}},
    };
    EXPECT_EQ(plan.edits, edits); // the own reference first, then the mirror
    // The manifest that already admits 1.3.0 is left alone.
    EXPECT_EQ(plan.manifestEdits, (QList<PackageUpdatePlan::ManifestEdit>{
                                       {QStringLiteral("/w/Lint/Package.swift"), QStringLiteral("Lint"), QStringLiteral("kit"),
                                        {{QStringLiteral("version"), QStringLiteral("1.2.3"), QStringLiteral("1.3.0")}}}}));
    // A request holds id, name, identity, the version before and the version after. The requests
    // follow the rows of the snapshot, as the selection is a set without an order. The new
    // revision of Log is cut to its first eight characters, and Fresh is requested with no version
    // on either side, because resolving it is the work to be done.
    const QList<PackageUpdatePlan::Request> requests{
        {QStringLiteral("pod:B"), QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("1.0.0"), QStringLiteral("1.1.0")},
        {QStringLiteral("pod:A"), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("1.0.0"), QStringLiteral("1.0.1")},
        {QStringLiteral("spm:kit"), QStringLiteral("Kit"), QStringLiteral("kit"), QStringLiteral("1.2.3"), QStringLiteral("1.3.0")},
        {QStringLiteral("spm:log"), QStringLiteral("Log"), QStringLiteral("log"), std::nullopt, QStringLiteral("01234567")},
        {QStringLiteral("spm:fresh"), QStringLiteral("Fresh"), QStringLiteral("fresh"), std::nullopt, std::nullopt},
    };
    EXPECT_EQ(plan.requests, requests);
    // These are Swift package identities, sorted; the pods are not among them. Fresh is listed
    // although it has no resolved version.
    EXPECT_EQ(plan.removeIdentities, (QStringList{QStringLiteral("fresh"), QStringLiteral("kit"), QStringLiteral("log")}));
    // Pods are listed by name, not by the lower-cased identity, and sorted.
    EXPECT_EQ(plan.pods, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(plan.carthage.isEmpty());
    EXPECT_TRUE(plan.needsResolve);
    EXPECT_EQ(plan.containerPath, snapshot.containerPath);
    EXPECT_EQ(plan.containerKind, QStringLiteral("Workspace"));
    EXPECT_EQ(plan.resolvedPath, snapshot.resolvedPath);
    EXPECT_EQ(plan.podDirectory, QStringLiteral("/w"));
    EXPECT_FALSE(plan.carthageDirectory);
}

TEST(PackageUpdatePlan, MajorsAndFloatingTheGraph)
{
    const ProjectDetailsSnapshot snapshot = planSnapshot();
    QHash<QString, DependencyOffer> offers;
    offers[QStringLiteral("spm:kit")].update = V("1.3.0");
    offers[QStringLiteral("pod:A")].update = V("1.0.1");

    // Asking for a major that the offer lacks gives no target.
    PackageUpdatePlan plan = PackageUpdatePlan::make(snapshot, {QStringLiteral("spm:kit")}, {QStringLiteral("spm:kit")}, false, offers);
    // The plan does not fall back to the 1.3.0 update when the major is missing.
    EXPECT_TRUE(plan.requests.isEmpty());
    EXPECT_FALSE(plan.needsResolve);

    // Only CocoaPods with the graph floated: nothing released.
    plan = PackageUpdatePlan::make(snapshot, {QStringLiteral("pod:A")}, {}, true, offers);
    // Floating concerns the Swift packages, so it has no effect when only a pod is selected.
    EXPECT_TRUE(plan.removeIdentities.isEmpty());
    EXPECT_FALSE(plan.needsResolve);
    EXPECT_EQ(plan.pods, QStringList{QStringLiteral("A")});

    // One Swift package with the graph floated: every resolved Swift package once, sorted.
    plan = PackageUpdatePlan::make(snapshot, {QStringLiteral("spm:kit")}, {}, true, offers);
    // Deep and Log are released although nobody selected them. Fresh and Pinned are left out:
    // neither has a resolved version or revision.
    EXPECT_EQ(plan.removeIdentities, (QStringList{QStringLiteral("deep"), QStringLiteral("kit"), QStringLiteral("log")}));

    // Resolved dependencies without offers: nothing to do.
    plan = PackageUpdatePlan::make(snapshot, {QStringLiteral("spm:deep"), QStringLiteral("pod:B")}, {}, false, {});
    EXPECT_TRUE(plan.requests.isEmpty());
    EXPECT_FALSE(plan.needsResolve);
    EXPECT_TRUE(plan.pods.isEmpty());
}

// The two sets hold the keys that the configuration declares itself and the keys that come from
// its base file. The project name becomes a path: "App" gives /w/App.xcodeproj/project.pbxproj.
BuildConfigurationReference configuration(const char *project, const char *id, const char *name, QSet<QString> declared = {},
                                           QSet<QString> based = {})
{
    return {QString::fromUtf8(id), QStringLiteral("/w/") + QString::fromUtf8(project) + QStringLiteral(".xcodeproj/project.pbxproj"),
            QString::fromUtf8(name), std::move(declared), std::move(based)};
}

// Three targets share the project configurations P1 (Debug) and P2 (Release). Only P2 declares
// MARKETING_VERSION, and only B2, the Release of T3, gets it from a base file; these two
// differences decide where a shared value is written.
ProjectDetailsSnapshot settingsSnapshot()
{
    const QString marketing = QStringLiteral("MARKETING_VERSION");
    ProjectDetailsSnapshot snapshot;
    snapshot.containerPath = QStringLiteral("/w/App.xcodeproj");
    const QList<BuildConfigurationReference> project{configuration("App", "P1", "Debug"), configuration("App", "P2", "Release", {marketing})};
    TargetDetails app;
    app.id = QStringLiteral("T1");
    app.configurations = {configuration("App", "A1", "Debug"), configuration("App", "A2", "Release")};
    app.projectConfigurations = project;
    TargetDetails widget;
    widget.id = QStringLiteral("T2");
    widget.configurations = {configuration("App", "W1", "Debug"), configuration("App", "W2", "Release")};
    widget.projectConfigurations = project;
    TargetDetails based;
    based.id = QStringLiteral("T3");
    based.configurations = {configuration("App", "B1", "Debug"), configuration("App", "B2", "Release", {}, {marketing})};
    based.projectConfigurations = project;
    snapshot.targets = {app, widget, based};
    return snapshot;
}

TEST(BuildSettingPlan, SharedOffWritesEveryTargetConfiguration)
{
    // Two of the four entries must vanish without stopping the others: OTHER_LDFLAGS is not an
    // editable key, and the SWIFT_VERSION value contains a blank.
    const QMap<QString, QString> values{{QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")},
                                        {QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("7")},
                                        {QStringLiteral("OTHER_LDFLAGS"), QStringLiteral("-ObjC")},
                                        {QStringLiteral("SWIFT_VERSION"), QStringLiteral("1.2 beta")}};
    const BuildSettingPlan plan = BuildSettingPlan::make(settingsSnapshot(), values, {QStringLiteral("T2"), QStringLiteral("T1")}, false);
    const QString path = QStringLiteral("/w/App.xcodeproj/project.pbxproj");
    const auto c = [&](const char *id, const char *key, const char *value) {
        return BuildSettingPlan::Change{path, QString::fromUtf8(id), QString::fromUtf8(key), QString::fromUtf8(value)};
    };
    // Two targets, two keys and two configurations give eight changes, ordered by target, then
    // key, then configuration. T1 comes first although T2 was named first, so the snapshot sets
    // the order. P2 stays untouched even though it declares the key.
    EXPECT_EQ(plan.changes, (QList<BuildSettingPlan::Change>{
                                c("A1", "CURRENT_PROJECT_VERSION", "7"), c("A2", "CURRENT_PROJECT_VERSION", "7"),
                                c("A1", "MARKETING_VERSION", "2.0"), c("A2", "MARKETING_VERSION", "2.0"),
                                c("W1", "CURRENT_PROJECT_VERSION", "7"), c("W2", "CURRENT_PROJECT_VERSION", "7"),
                                c("W1", "MARKETING_VERSION", "2.0"), c("W2", "MARKETING_VERSION", "2.0")}));
    EXPECT_EQ(plan.containerPath, QStringLiteral("/w/App.xcodeproj"));
}

TEST(BuildSettingPlan, SharedOnWritesTheProjectConfigurationOnce)
{
    const QMap<QString, QString> values{{QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")}};
    const BuildSettingPlan plan =
        BuildSettingPlan::make(settingsSnapshot(), values, {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")}, true);
    const QString path = QStringLiteral("/w/App.xcodeproj/project.pbxproj");
    const auto c = [&](const char *id) { return BuildSettingPlan::Change{path, QString::fromUtf8(id), QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")}; };
    // Debug has no project-level value, so each target's own; Release is shared once (P2), except for the
    // target whose base file sets the key.
    EXPECT_EQ(plan.changes, (QList<BuildSettingPlan::Change>{c("A1"), c("P2"), c("W1"), c("B1"), c("B2")}));
    // Without a selected target nothing is written, not even at the project level.
    EXPECT_TRUE(BuildSettingPlan::make(settingsSnapshot(), values, {}, true).changes.isEmpty());
}

TEST(BuildSettingPlan, ValuesAndKeys)
{
    // 64 characters is the longest value accepted; the next loop refuses 65.
    for (const QString &value : {QStringLiteral("1.2.3-beta+4"), QStringLiteral("5.10"), QString(64, QLatin1Char('a'))}) {
        EXPECT_TRUE(BuildSettingPlan::isValidValue(value)) << value.toStdString();
    }
    // The final line break has its own case because a dollar anchor in a Qt regular expression
    // also matches just before one. Quotes, braces and semicolons have a meaning in the project
    // file, so a value containing them could change its structure.
    for (const QString &value : {QStringLiteral("1.2 beta"), QStringLiteral(".1"), QString(65, QLatin1Char('a')), QString(),
                                 QStringLiteral("1.0\n"), QStringLiteral("1.0\n\"; }; X = {"), QStringLiteral("1\"")}) {
        EXPECT_FALSE(BuildSettingPlan::isValidValue(value)) << value.toStdString();
    }
    // The set is compared as a whole, so a key added to the plan has to be added here too.
    EXPECT_EQ(BuildSettingPlan::editableKeys(),
              (QSet<QString>{QStringLiteral("MACOSX_DEPLOYMENT_TARGET"), QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET"),
                             QStringLiteral("TVOS_DEPLOYMENT_TARGET"), QStringLiteral("WATCHOS_DEPLOYMENT_TARGET"),
                             QStringLiteral("XROS_DEPLOYMENT_TARGET"), QStringLiteral("DRIVERKIT_DEPLOYMENT_TARGET"),
                             QStringLiteral("MARKETING_VERSION"), QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("SWIFT_VERSION")}));
}

} // namespace
