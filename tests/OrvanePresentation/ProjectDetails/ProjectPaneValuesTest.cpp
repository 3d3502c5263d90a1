// The pure values of the project pane: target order and labels, settings menus, dependency lines and
// texts, confirmations, the version editor's rules and the settings column's width.
#include "ProjectDetailsModelFixture.h"
#include "OrvanePresentation/ProjectDetails/ProjectPaneValues.h"

namespace project_details_model_testing {
namespace {

// The id is derived from the name, so the expected changes below can spell it out: target App has
// the id T-App. Tests that need other ids set them afterwards.
TargetDetails paneTarget(const QString &name, const QString &product, QList<PlatformDeployment> platforms = {})
{
    TargetDetails t;
    t.id = QStringLiteral("T-") + name;
    t.name = name;
    t.projectName = QStringLiteral("App");
    t.product = product;
    t.platforms = std::move(platforms);
    return t;
}

// With uniform set to false the version does not hold for all build configurations of the target,
// which the menus report as "configurations differ".
PlatformDeployment deployment(const QString &platform, const QString &version, bool uniform = true)
{
    PlatformDeployment p;
    p.platform = platform;
    p.version = version;
    p.uniform = uniform;
    return p;
}

// Separators have no title worth comparing, so they are written as "---". The header and disabled
// entries stay in the list, which lets a test compare the whole menu, order included, in one step.
QStringList optionTitles(const QList<SettingOption> &options)
{
    QStringList titles;
    for (const SettingOption &option : options) titles.push_back(option.separator ? QStringLiteral("---") : option.title);
    return titles;
}

QStringList selectedTitles(const QList<SettingOption> &options)
{
    QStringList titles;
    for (const SettingOption &option : options)
        if (option.selected) titles.push_back(option.title);
    return titles;
}

// The occurrence counts from 0 and is lowered just when a title matches, because && skips the
// decrement otherwise. With 1 the first match is passed over and the second returned. The pointer
// leads into the caller's list, so that list must outlive it; a title that is not found gives a
// null pointer.
const SettingOption *optionTitled(const QList<SettingOption> &options, const QString &title, int occurrence = 0)
{
    for (const SettingOption &option : options)
        if (option.title == title && occurrence-- == 0) return &option;
    return nullptr;
}

// Rows get the prefix "row " and headings do not, so a dependency cannot be mistaken for a heading
// with the same text.
QStringList lineShapes(const QList<DependencyLine> &lines)
{
    QStringList shapes;
    for (const DependencyLine &line : lines) {
        switch (line.kind) {
        case DependencyLine::Kind::heading: shapes.push_back(line.title); break;
        case DependencyLine::Kind::divider: shapes.push_back(QStringLiteral("divider")); break;
        case DependencyLine::Kind::row: shapes.push_back(QStringLiteral("row ") + line.dependency.name); break;
        }
    }
    return shapes;
}

// The defaults describe a pane with no check results that lists everything, so a test names just
// the part of the state it is about.
ProjectDetailsState stateWith(ProjectDetailsSnapshot read, QMap<QString, DependencyOffer> offers = {}, const QString &filter = QStringLiteral("all"))
{
    ProjectDetailsState state;
    state.snapshot = std::move(read);
    state.offers = std::move(offers);
    state.filter = filter;
    return state;
}

DependencyOffer updateTo(const char *version)
{
    DependencyOffer offer;
    offer.update = V(version);
    return offer;
}

TEST(ProjectPaneValues, TargetsSortByProductThenNameThenID)
{
    // The targets are given out of order on purpose. By productRank they are 5, 0, 3, 1 and 0,
    // which puts the two applications first, sorted by name between themselves, and the tests
    // last.
    ProjectDetailsSnapshot read = snapshot({}, {paneTarget(QStringLiteral("Tests"), QStringLiteral("UI Tests")),
                                                paneTarget(QStringLiteral("app"), QStringLiteral("Application")),
                                                paneTarget(QStringLiteral("Kit"), QStringLiteral("Framework")),
                                                paneTarget(QStringLiteral("Widget"), QStringLiteral("App Extension")),
                                                paneTarget(QStringLiteral("zeta"), QStringLiteral("Application"))});
    QStringList names;
    for (const TargetDetails &t : sortedTargets(read)) names.push_back(t.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("app"), QStringLiteral("zeta"), QStringLiteral("Widget"), QStringLiteral("Kit"), QStringLiteral("Tests")}));

    // The names differ in case alone, and the one with id B is given first. A comparison that
    // minds case would also put App before app, so getting A first shows that the names tied and
    // the id decided.
    TargetDetails upper = paneTarget(QStringLiteral("App"), QStringLiteral("Application"));
    upper.id = QStringLiteral("B");
    TargetDetails lower = paneTarget(QStringLiteral("app"), QStringLiteral("Application"));
    lower.id = QStringLiteral("A");
    EXPECT_EQ(sortedTargets(snapshot({}, {upper, lower})).first().id, QStringLiteral("A")) << "equal lower-cased names by id";
    // Before anything has been read there is no snapshot, and the result is an empty list.
    EXPECT_TRUE(sortedTargets(std::nullopt).isEmpty());
}

TEST(ProjectPaneValues, UnreadableSettingsAreCountedBySettingAndTarget)
{
    const auto setting = [](const char *target, const char *key) {
        return UnreadableSetting{QString::fromLatin1(target), QString::fromLatin1(key), QStringLiteral("sentence")};
    };
    // Nothing unreadable gives no text at all, not a sentence with zeros, so a caller can tell
    // that there is nothing to show.
    EXPECT_EQ(unreadableSettingsSummary({}), std::nullopt);
    EXPECT_EQ(unreadableSettingsSummary({setting("A", "MARKETING_VERSION")}), QStringLiteral("1 setting of 1 target could not be read"));
    EXPECT_EQ(unreadableSettingsSummary({setting("A", "MARKETING_VERSION"), setting("A", "CURRENT_PROJECT_VERSION")}),
              QStringLiteral("2 settings of 1 target could not be read"));
    // Both counts are of distinct values, not of entries. Three entries name one key and the
    // targets A, B and B, which makes 1 setting of 2 targets.
    EXPECT_EQ(unreadableSettingsSummary({setting("A", "MARKETING_VERSION"), setting("B", "MARKETING_VERSION"), setting("B", "MARKETING_VERSION")}),
              QStringLiteral("1 setting of 2 targets could not be read"));
    // The same target name in two projects is two targets.
    EXPECT_EQ(unreadableSettingsSummary({setting("One.xcodeproj: App", "SDKROOT"), setting("Two.xcodeproj: App", "SWIFT_VERSION")}),
              QStringLiteral("2 settings of 2 targets could not be read"));
}

TEST(ProjectPaneValues, ProductRanksAndSymbols)
{
    struct Case {
        QString product;
        QList<PlatformDeployment> platforms;
        int rank;
        QString symbol;
    };
    // The rank depends on the product text alone, the symbol on the platforms as well. iOS wins
    // over macOS although it is listed second, and an application without platforms gets the Mac
    // window. A watch app gets its symbol from the product. Product texts are matched by case:
    // "framework" falls to rank 4 with the unknown kinds, which still sort before the tests at 5.
    const Case cases[] = {
        {QStringLiteral("Application"), {deployment(QStringLiteral("macOS"), {}), deployment(QStringLiteral("iOS"), {})}, 0, QStringLiteral("iphone")},
        {QStringLiteral("Application"), {deployment(QStringLiteral("watchOS"), {})}, 0, QStringLiteral("applewatch")},
        {QStringLiteral("Application"), {}, 0, QStringLiteral("macwindow")},
        {QStringLiteral("Application"), {deployment(QStringLiteral("tvOS"), {})}, 0, QStringLiteral("appletv")},
        {QStringLiteral("Application"), {deployment(QStringLiteral("visionOS"), {})}, 0, QStringLiteral("visionpro")},
        {QStringLiteral("Watch App"), {}, 0, QStringLiteral("applewatch")},
        {QStringLiteral("App Extension"), {}, 1, QStringLiteral("puzzlepiece.extension")},
        {QStringLiteral("XPC Service"), {}, 1, QStringLiteral("gearshape.2")},
        {QStringLiteral("Command-line Tool"), {}, 2, QStringLiteral("terminal")},
        {QStringLiteral("Framework"), {}, 3, QStringLiteral("shippingbox")},
        {QStringLiteral("Bundle"), {}, 3, QStringLiteral("archivebox")},
        {QStringLiteral("Metal Library"), {}, 4, QStringLiteral("square.dashed")},
        {QStringLiteral("framework"), {}, 4, QStringLiteral("square.dashed")},
        {QStringLiteral("Unit Tests"), {}, 5, QStringLiteral("checkmark.diamond")},
        {QStringLiteral("UI Tests"), {}, 5, QStringLiteral("checkmark.diamond")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(productRank(c.product), c.rank) << c.product.toStdString();
        EXPECT_EQ(targetSymbol(paneTarget(QStringLiteral("X"), c.product, c.platforms)), c.symbol) << c.product.toStdString();
    }
}

TEST(ProjectPaneValues, VersionSummariesAndNewestFirst)
{
    // The same target is taken through all four combinations: neither value, build alone, both,
    // version alone. The word "Build" is written just when no version stands in front of the
    // number.
    TargetDetails t = paneTarget(QStringLiteral("App"), QStringLiteral("Application"));
    EXPECT_EQ(versionSummary(t), std::nullopt);
    t.buildNumber = QStringLiteral("7");
    EXPECT_EQ(versionSummary(t), QStringLiteral("Build 7"));
    t.marketingVersion = QStringLiteral("2.1");
    EXPECT_EQ(versionSummary(t), QStringLiteral("2.1 (7)"));
    t.buildNumber.reset();
    EXPECT_EQ(versionSummary(t), QStringLiteral("2.1"));

    // The parts are compared as numbers. As text 5.9.0 would come before 5.10.0, because 9 is
    // greater than 1.
    QStringList versions{QStringLiteral("5.9.0"), QStringLiteral("6.0.0"), QStringLiteral("5.10.0")};
    std::sort(versions.begin(), versions.end(), newestVersionFirst);
    EXPECT_EQ(versions, (QStringList{QStringLiteral("6.0.0"), QStringLiteral("5.10.0"), QStringLiteral("5.9.0")}));
    // A value that is still a build variable cannot be read as a version, so these pairs are
    // compared as text. The digit 1 sorts above the dollar sign, which keeps 17.0 in front, and B
    // comes before A because the order is descending.
    QStringList mixed{QStringLiteral("$(A)"), QStringLiteral("17.0"), QStringLiteral("$(B)")};
    std::sort(mixed.begin(), mixed.end(), newestVersionFirst);
    EXPECT_EQ(mixed, (QStringList{QStringLiteral("17.0"), QStringLiteral("$(B)"), QStringLiteral("$(A)")})) << "as text, greater first";
    // std::sort needs a strict ordering, in which a value does not come before itself. Returning
    // true for equal texts would make the sorts above undefined.
    EXPECT_FALSE(newestVersionFirst(QStringLiteral("x"), QStringLiteral("x")));
}

TEST(ProjectPaneValues, DeploymentMenus)
{
    const QString iOS = QStringLiteral("iOS");
    const QString key = QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET");
    const QStringList sdk{QStringLiteral("18.0"), QStringLiteral("17.0"), QStringLiteral("16.0"), QStringLiteral("15.0")};
    struct Case {
        const char *name;
        QList<PlatformDeployment> entries; // one target each
        QStringList sdk;
        // The titles cover the whole menu from the header down, with separators as "---".
        QStringList titles;
        QStringList selected;
        // Tells whether choosing 17.0 has anything to write. It does not when all the targets are
        // on 17.0 in every configuration.
        bool seventeenChanges;
    };
    // The header names the range when versions differ, but a target whose configurations differ
    // takes its place, even where both entries say 17.0. In those cases no version is marked. A
    // version in use that the SDK does not list, here 12.0, is added in its place in the order.
    // Without SDK versions the menu falls back to the versions in use, followed by advice on how
    // to get more.
    const Case cases[] = {
        {"two at 16.0 and 17.0",
         {deployment(iOS, QStringLiteral("16.0")), deployment(iOS, QStringLiteral("17.0"))},
         sdk,
         {QStringLiteral("All 2 iOS targets \u00b7 now 16.0 to 17.0"), QStringLiteral("18.0"), QStringLiteral("17.0"), QStringLiteral("16.0"), QStringLiteral("15.0")},
         {},
         true},
        {"configurations differ",
         {deployment(iOS, QStringLiteral("17.0")), deployment(iOS, QStringLiteral("17.0"), false)},
         sdk,
         {QStringLiteral("All 2 iOS targets \u00b7 configurations differ"), QStringLiteral("18.0"), QStringLiteral("17.0"), QStringLiteral("16.0"), QStringLiteral("15.0")},
         {},
         true},
        {"agreed on 17.0",
         {deployment(iOS, QStringLiteral("17.0")), deployment(iOS, QStringLiteral("17.0"))},
         sdk,
         {QStringLiteral("All 2 iOS targets"), QStringLiteral("18.0"), QStringLiteral("17.0"), QStringLiteral("16.0"), QStringLiteral("15.0")},
         {QStringLiteral("17.0")},
         false},
        {"an unoffered 12.0",
         {deployment(iOS, QStringLiteral("12.0")), deployment(iOS, QStringLiteral("17.0"))},
         sdk,
         {QStringLiteral("All 2 iOS targets \u00b7 now 12.0 to 17.0"), QStringLiteral("18.0"), QStringLiteral("17.0"), QStringLiteral("16.0"), QStringLiteral("15.0"), QStringLiteral("12.0")},
         {},
         true},
        {"no SDK versions",
         {deployment(iOS, QStringLiteral("17.0")), deployment(iOS, QStringLiteral("17.0"))},
         {},
         {QStringLiteral("All 2 iOS targets"), QStringLiteral("17.0"), QStringLiteral("---"), QStringLiteral("Install the iOS platform in Xcode to list more versions")},
         {QStringLiteral("17.0")},
         false},
    };
    for (const Case &c : cases) {
        QList<TargetDetails> targets;
        for (const PlatformDeployment &entry : c.entries)
            targets.push_back(paneTarget(QStringLiteral("T%1").arg(targets.size() + 1), QStringLiteral("Application"), {entry}));
        ProjectDetailsState state = stateWith(snapshot({}, targets));
        // For the case without SDK versions the platform is missing from the map, not present with
        // an empty list.
        if (!c.sdk.isEmpty()) state.deploymentVersions.insert(iOS, c.sdk);
        // The last argument asks for the menu that covers all the targets given. It decides the
        // header, "All 2 iOS targets" and not a target's name, and is expected again as the last
        // value of the change.
        const QList<SettingOption> options = deploymentOptions(state, iOS, key, targets, true);
        EXPECT_EQ(optionTitles(options), c.titles) << c.name;
        EXPECT_EQ(selectedTitles(options), c.selected) << c.name;
        EXPECT_TRUE(options.first().header) << c.name;
        const SettingOption *seventeen = optionTitled(options, QStringLiteral("17.0"));
        // The lines below read through this pointer, so a missing entry has to end the test here.
        ASSERT_NE(seventeen, nullptr) << c.name;
        if (c.seventeenChanges)
            EXPECT_EQ(seventeen->change, (SettingChange{{{key, QStringLiteral("17.0")}}, {QStringLiteral("T-T1"), QStringLiteral("T-T2")}, true})) << c.name;
        else
            EXPECT_EQ(seventeen->change, std::nullopt) << c.name << ": agreed already, nothing to write";
        // The last entry is the advice to install the platform. It stands in the menu as text and
        // must not be selectable.
        if (c.sdk.isEmpty()) EXPECT_FALSE(options.last().enabled) << c.name;
    }
}

TEST(ProjectPaneValues, DeploymentHelpAndTheSingleTargetMenu)
{
    const QString iOS = QStringLiteral("iOS");
    // The versions are given as 17.0, 15.0 and 16.0, so the ascending list in the help shows that
    // it is sorted and not taken in target order.
    const QList<TargetDetails> three{paneTarget(QStringLiteral("A"), QStringLiteral("Application"), {deployment(iOS, QStringLiteral("17.0"))}),
                                     paneTarget(QStringLiteral("B"), QStringLiteral("Application"), {deployment(iOS, QStringLiteral("15.0"))}),
                                     paneTarget(QStringLiteral("C"), QStringLiteral("Application"), {deployment(iOS, QStringLiteral("16.0"))})};
    EXPECT_EQ(deploymentHelp(snapshot({}, three), iOS),
              QStringLiteral("The lowest iOS deployment target. Choose a version to set it for all 3 iOS targets.\nTargets now use 15.0, 16.0, 17.0."));
    // With a single target the help names it in place of a count, and the line about versions now
    // in use is dropped.
    EXPECT_EQ(deploymentHelp(snapshot({}, {three.first()}), iOS),
              QStringLiteral("The lowest iOS deployment target. Choose a version to set it for A."));
    // All three targets are in the snapshot, but just B is handed over, so the menu is headed by
    // its name. The state holds no SDK versions; 15.0 is offered because B uses it, and choosing
    // it again changes nothing.
    const QList<SettingOption> one = deploymentOptions(stateWith(snapshot({}, three)), iOS, QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET"), {three.at(1)}, false);
    EXPECT_EQ(one.first().title, QStringLiteral("B"));
    EXPECT_EQ(optionTitled(one, QStringLiteral("15.0"))->change, std::nullopt);
}

TEST(ProjectPaneValues, MacCatalystHasNoDeploymentSetting)
{
    // A platform without a setting and an unknown platform give the same answer, so callers have
    // to handle an empty key before they build a change.
    EXPECT_EQ(deploymentSettingKey(QStringLiteral("Mac Catalyst")), std::nullopt);
    EXPECT_EQ(deploymentSettingKey(QStringLiteral("iOS")), QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET"));
    EXPECT_EQ(deploymentSettingKey(QStringLiteral("Linux")), std::nullopt);
}

TEST(ProjectPaneValues, SwiftMenus)
{
    TargetDetails only = paneTarget(QStringLiteral("App"), QStringLiteral("Application"));
    // 5.9 is not among the versions offered by default, as the menu for Five and Six further down
    // shows. It appears here because the target uses it, sorted between 6.0 and 5.0.
    only.swiftVersion = QStringLiteral("5.9");
    const QList<SettingOption> single = swiftVersionOptions(snapshot({}, {only}), only);
    // With one Swift target there is no separator and no block for all targets, since it would
    // repeat the first one.
    EXPECT_EQ(optionTitles(single), (QStringList{QStringLiteral("App"), QStringLiteral("6.0"), QStringLiteral("5.9"), QStringLiteral("5.0"),
                                                 QStringLiteral("4.2"), QStringLiteral("4.0")}));
    EXPECT_EQ(selectedTitles(single), QStringList{QStringLiteral("5.9")});
    EXPECT_EQ(optionTitled(single, QStringLiteral("5.9"))->change, std::nullopt) << "choosing 5.9 again starts nothing";
    EXPECT_EQ(optionTitled(single, QStringLiteral("6.0"))->change,
              (SettingChange{{{QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")}}, {QStringLiteral("T-App")}, false}));

    TargetDetails five = paneTarget(QStringLiteral("Five"), QStringLiteral("Application"));
    five.swiftVersion = QStringLiteral("5.0");
    TargetDetails six = paneTarget(QStringLiteral("Six"), QStringLiteral("Framework"));
    six.swiftVersion = QStringLiteral("6.0");
    const QList<SettingOption> two = swiftVersionOptions(snapshot({}, {five, six}), five);
    EXPECT_EQ(optionTitles(two), (QStringList{QStringLiteral("Five"), QStringLiteral("6.0"), QStringLiteral("5.0"), QStringLiteral("4.2"), QStringLiteral("4.0"),
                                              QStringLiteral("---"), QStringLiteral("All 2 Swift targets"), QStringLiteral("6.0"), QStringLiteral("5.0"),
                                              QStringLiteral("4.2"), QStringLiteral("4.0")}));
    EXPECT_EQ(selectedTitles(two), QStringList{QStringLiteral("5.0")}) << "only the target's own; the All block has no mark";
    // The second 6.0 in the menu belongs to the block for all targets. Its change lists Six as
    // well, although Six is on 6.0 already, because Five is not. The first 6.0 would be the entry
    // for Five alone.
    EXPECT_EQ(optionTitled(two, QStringLiteral("6.0"), 1)->change,
              (SettingChange{{{QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")}}, {QStringLiteral("T-Five"), QStringLiteral("T-Six")}, true}));
}

TEST(ProjectPaneValues, TargetFactsAndVersionPeers)
{
    TargetDetails app = paneTarget(QStringLiteral("App"), QStringLiteral("Application"));
    app.bundleIdentifier = QStringLiteral("com.example.app");
    app.signing = QStringLiteral("Automatic");
    // The note of a platform has two uses. Where the configurations differ it tells the version of
    // each, and where they agree it names the devices. Writing the first kind as "Devices:" would
    // be wrong, so the line depends on uniform.
    PlatformDeployment mixed = deployment(QStringLiteral("iOS"), QStringLiteral("17.0"), false);
    mixed.note = QStringLiteral("Debug 16.0, Release 17.0");
    app.platforms = {mixed};
    EXPECT_EQ(targetFacts(app), QStringLiteral("App \u00b7 Application\nProject: App\nBundle identifier: com.example.app\nSigning: Automatic"))
        << "no Devices line for a non-uniform entry";
    app.platforms.first().uniform = true;
    app.platforms.first().note = QStringLiteral("iPhone, iPad");
    EXPECT_TRUE(targetFacts(app).endsWith(QStringLiteral("\nDevices: iPhone, iPad")));

    // A is not its own peer, and C drops out because it was given 2.0. That leaves B, which shares
    // A's values.
    const TargetDetails a = target(QStringLiteral("A")), b = target(QStringLiteral("B")), c = target(QStringLiteral("C"), QStringLiteral("2.0"));
    const QList<TargetDetails> peers = versionPeers(snapshot({}, {a, b, c}), a);
    ASSERT_EQ(peers.size(), 1);
    EXPECT_EQ(peers.first().name, QStringLiteral("B"));
}

TEST(ProjectPaneValues, DependencyLinesGroupAndMarkTransitives)
{
    // Builds a dependency that something else brought in: the same rule as the others, but with
    // direct cleared. The manager can be chosen, to fill more than one group.
    const auto transitive = [](const char *name, DependencyManager manager = DependencyManager::swiftPackage) {
        ProjectDependency d = dependency(QString::fromLatin1(name), PackageRule::upToNextMajor(V("1.0.0")), QString(), manager);
        d.direct = false;
        return d;
    };
    const ProjectDependency a = dependency(QStringLiteral("A")), b = dependency(QStringLiteral("B"));
    const ProjectDependency pod = dependency(QStringLiteral("Pod"), PackageRule::upToNextMajor(V("1.0.0")), QString(), DependencyManager::cocoaPods);
    struct Case {
        const char *name;
        QList<ProjectDependency> dependencies;
        QString filter;
        QStringList shapes;
    };
    // The lines follow the order given, with no sorting. Manager headings appear just when two
    // managers are present. Within a group the first transitive row gets the Transitive heading,
    // and a direct row after it gets a divider but no heading of its own, so direct dependencies
    // have to come first for the list to read well. Dividers stand between two rows, not next to a
    // heading. The direct filter takes the Transitive heading away with its rows.
    const Case cases[] = {
        {"two direct, two transitive", {a, b, transitive("C"), transitive("D")}, QStringLiteral("all"),
         {QStringLiteral("row A"), QStringLiteral("divider"), QStringLiteral("row B"), QStringLiteral("Transitive"), QStringLiteral("row C"),
          QStringLiteral("divider"), QStringLiteral("row D")}},
        {"two managers", {a, b, pod}, QStringLiteral("all"),
         {QStringLiteral("Swift Packages"), QStringLiteral("row A"), QStringLiteral("divider"), QStringLiteral("row B"), QStringLiteral("CocoaPods"),
          QStringLiteral("row Pod")}},
        {"a group starting transitive", {transitive("C"), a}, QStringLiteral("all"),
         {QStringLiteral("Transitive"), QStringLiteral("row C"), QStringLiteral("divider"), QStringLiteral("row A")}},
        {"direct filter", {a, transitive("C")}, QStringLiteral("direct"), {QStringLiteral("row A")}},
        {"two transitive groups", {transitive("C"), transitive("P", DependencyManager::cocoaPods)}, QStringLiteral("all"),
         {QStringLiteral("Swift Packages"), QStringLiteral("Transitive"), QStringLiteral("row C"), QStringLiteral("CocoaPods"), QStringLiteral("Transitive"),
          QStringLiteral("row P")}},
    };
    for (const Case &c : cases) EXPECT_EQ(lineShapes(dependencyLines(stateWith(snapshot(c.dependencies), {}, c.filter))), c.shapes) << c.name;

    const QList<DependencyLine> twoGroups = dependencyLines(stateWith(snapshot({transitive("C"), transitive("P", DependencyManager::cocoaPods)})));
    // The keys match the lines index by index: Swift Packages, Transitive, row C, CocoaPods,
    // Transitive, row P. Two headings share a title, so the later one gets a suffix; the first
    // keeps the plain key.
    const QStringList keys = dependencyLineKeys(twoGroups);
    EXPECT_EQ(keys.at(1), QStringLiteral("heading:Transitive"));
    EXPECT_EQ(keys.at(4), QStringLiteral("heading:Transitive#2")) << "the second heading is told apart by position";
    // A row is identified by its dependency's id, which holds however far the row moves in the
    // list.
    EXPECT_EQ(twoGroups.at(2).id(), QStringLiteral("spm:c"));

    // The lines are row A, the Transitive heading and row C, so index 1 is the heading. Its help
    // speaks of one project or of all projects in the workspace, depending on the kind of the
    // snapshot.
    ProjectDetailsSnapshot workspace = snapshot({a, transitive("C")});
    EXPECT_EQ(dependencyLines(stateWith(workspace)).at(1).help, QStringLiteral("Included by another dependency. The project does not declare these."));
    workspace.kind = QStringLiteral("Workspace");
    EXPECT_EQ(dependencyLines(stateWith(workspace)).at(1).help,
              QStringLiteral("Included by another package. No project in this workspace declares these."));
}

TEST(ProjectPaneValues, OffersDecideWhatIsListedCountedAndShown)
{
    const ProjectDependency a = dependency(QStringLiteral("A")), b = dependency(QStringLiteral("B")), c = dependency(QStringLiteral("C"));
    DependencyOffer held;
    held.held = QStringLiteral("The Widgets project requires Exact 1.3.0, so 2.0.0 cannot be installed.");
    DependencyOffer failed;
    failed.failure = QStringLiteral("No remote address is recorded for C.");
    // Each dependency stands for one outcome: A can be updated, B is held by another project's
    // rule, C could not be checked. The filter for updates is on, so the list below shows which
    // outcomes count as worth listing.
    ProjectDetailsState state = stateWith(snapshot({a, b, c}), {{a.id, updateTo("1.1.0")}, {b.id, held}, {c.id, failed}}, QStringLiteral("updates"));
    QStringList listed;
    for (const ProjectDependency &d : visibleDependencies(state)) listed.push_back(d.name);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("A"), QStringLiteral("B")})) << "held is listed, only a failure is not";
    // The middle number is for updates and takes in A alone. The outer two count all three
    // dependencies, whatever the filter in the state says.
    EXPECT_EQ(dependencyFilterCounts(state), (DependencyFilterCounts{3, 1, 3})) << "held is not counted";
    EXPECT_EQ(updateCellTexts(b, held).status, UpdateCellTexts::Status::held);

    state = stateWith(snapshot({c}), {{c.id, failed}});
    EXPECT_TRUE(showsUpdates(state)) << "a failure alone adds the update column";
    const UpdateCellTexts cell = updateCellTexts(c, failed);
    EXPECT_EQ(cell.status, UpdateCellTexts::Status::couldNotCheck);
    // The cell has room for a short status, so the whole failure text goes into its help.
    EXPECT_EQ(cell.statusHelp, *failed.failure);
    EXPECT_FALSE(showsUpdates(stateWith(snapshot({c}))));
    // Without a snapshot the totals are unknown and stay empty, so they cannot be taken for a
    // project with no dependencies. Updates are counted from offers, and there are none, so that
    // number is 0.
    EXPECT_EQ(dependencyFilterCounts(ProjectDetailsState()), (DependencyFilterCounts{std::nullopt, 0, std::nullopt}));

    // All four fields are filled to show which one wins. The release 1.1.0 is chosen over the
    // branch commit, the major gets a button of its own, and the held text is not shown, because
    // an update can be offered.
    DependencyOffer both = updateTo("1.1.0");
    both.branchRevision = QStringLiteral("0123456789abcdef");
    both.held = QStringLiteral("held");
    both.major = V("2.0.0");
    const UpdateCellTexts full = updateCellTexts(a, both);
    EXPECT_EQ(full.update, (UpdateCellTexts::Button{QStringLiteral("1.1.0"), QStringLiteral("Update A to 1.1.0"), QStringLiteral("Update A to 1.1.0")}));
    EXPECT_EQ(full.major->accessibleLabel, QStringLiteral("Update A to major 2.0.0"));
    EXPECT_EQ(full.status, UpdateCellTexts::Status::none);
    // With a branch commit alone the button shows its first seven characters, while the log lines
    // of checkSummary use eight. The help then speaks of the latest commit, since there is no
    // version to name.
    DependencyOffer branch;
    branch.branchRevision = QStringLiteral("0123456789abcdef");
    EXPECT_EQ(updateCellTexts(a, branch).update,
              (UpdateCellTexts::Button{QStringLiteral("0123456"), QStringLiteral("Move A to the latest commit on its branch"), QStringLiteral("Update A")}));
}

TEST(ProjectPaneValues, EmptyTexts)
{
    struct Case {
        QString filter;
        bool checking;
        QString text;
    };
    const Case cases[] = {
        {QStringLiteral("all"), false, QStringLiteral("No Swift packages, CocoaPods, or Carthage dependencies are recorded.")},
        {QStringLiteral("updates"), true, QStringLiteral("Checking for updates\u2026")},
        {QStringLiteral("updates"), false, QStringLiteral("No updates are available for the current version rules.")},
        {QStringLiteral("direct"), false, QStringLiteral("This project does not declare a direct dependency.")},
    };
    for (const Case &c : cases) {
        ProjectDetailsState state;
        state.filter = c.filter;
        // One id in the set is enough to count as checking. Until it is empty the updates filter
        // must not claim that there are no updates.
        if (c.checking) state.checking.insert(QStringLiteral("spm:a"));
        EXPECT_EQ(emptyDependenciesText(state), c.text) << c.filter.toStdString();
    }
}

TEST(ProjectPaneValues, CaptionsHelpsAndResolvedVersions)
{
    // The rule and the resolved version are both 2.0.0, so the caption says "Exact version" and
    // does not repeat the number. The single product bears the name of the dependency and is left
    // out too.
    ProjectDependency kit = dependency(QStringLiteral("Kit"), PackageRule::exact(V("2.0.0")));
    kit.currentVersion = QStringLiteral("2.0.0");
    kit.products = {QStringLiteral("Kit")};
    EXPECT_EQ(dependencyCaption(snapshot({kit}), kit), QStringLiteral("Exact version"));
    // Once the resolved version is 2.0.1 the rule's number tells something new and is written out.
    // With a second product the list is shown, Kit included.
    kit.currentVersion = QStringLiteral("2.0.1");
    kit.products = {QStringLiteral("Kit"), QStringLiteral("KitUI")};
    EXPECT_EQ(dependencyCaption(snapshot({kit}), kit), QStringLiteral("Exact 2.0.0 \u00b7 Kit, KitUI"));
    kit.rule = PackageRule::locked(V("2.0.1"));
    kit.products = {};
    EXPECT_EQ(dependencyCaption(snapshot({kit}), kit), QString()) << "a locked rule adds no part";

    ProjectDependency shared = dependency(QStringLiteral("Kit"), PackageRule::upToNextMinor(V("1.2.0")));
    // The texts below call the projects App and Widgets, which come from the paths of the project
    // files; the mirror holds nothing else that would name Widgets.
    shared.projectPath = QStringLiteral("/w/App/App.xcodeproj/project.pbxproj");
    shared.mirrors = {PackageMirror{QStringLiteral("M"), QStringLiteral("/w/Widgets/Widgets.xcodeproj/project.pbxproj"), PackageRule::exact(V("1.3.0"))}};
    // The manifest repeats the project's own rule, so it is the mirror's Exact 1.3.0 alone that
    // makes the rules differ by project.
    shared.manifests = {ManifestRequirement{QStringLiteral("/w/Tools/Package.swift"), QStringLiteral("Tools"), PackageRule::upToNextMinor(V("1.2.0"))}};
    shared.usedBy = {QStringLiteral("App")};
    ProjectDependency other = dependency(QStringLiteral("Other"));
    other.usedBy = {QStringLiteral("Widget")};
    const ProjectDetailsSnapshot read = snapshot({shared, other});
    // Where the rules disagree the caption names none of them, since one would pass for the whole.
    // The help that follows gives each rule on its own line with its project or package.
    EXPECT_EQ(dependencyCaption(read, shared),
              QStringLiteral("Rules differ by project \u00b7 in App and Widgets \u00b7 also required by Tools \u00b7 used by App"));
    EXPECT_EQ(dependencyHelp(read, shared), QStringLiteral("https://example.com/Kit.git\nApp project: 1.2.0 up to next minor\nWidgets project: Exact "
                                                           "1.3.0\nTools package: 1.2.0 up to next minor\nUsed by App"));
    EXPECT_EQ(declaringProjectsPhrase(shared), QStringLiteral("the App and Widgets projects"));
    // Three names are joined by commas alone here, unlike englishList, which puts "and" before the
    // last.
    EXPECT_EQ(joinedNaturally({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}), QStringLiteral("A, B, C"));

    ProjectDependency unresolved = dependency(QStringLiteral("Kit"));
    // Without a version the text says so, and the tooltip explains what to do. The flag in the
    // middle is false here and true for the shortened commit checked further down.
    unresolved.currentVersion.reset();
    EXPECT_EQ(resolvedVersionText(unresolved),
              (ResolvedVersionText{QStringLiteral("Not resolved"), false, QStringLiteral("Package.resolved has no version for Kit. Update resolves it.")}));
    ProjectDependency branch = dependency(QStringLiteral("Kit"), PackageRule::branch(QStringLiteral("main")));
    branch.revision = QStringLiteral("0123456789abcdef");
    EXPECT_EQ(resolvedVersionText(branch).text, QStringLiteral("0123456"));
}

// A commit is shown by one short form wherever it stands for the version: a branch's head, a pinned
// commit and the whole commit a Carthage lockfile pins alike, which its caption then says it is.
TEST(ProjectPaneValues, RevisionsShowOnceAndShortOnesHaveOneLength)
{
    // Forty hexadecimal digits, the length of a whole Git commit. The expected short forms are cut
    // from it, so they cannot drift from the input.
    const QString commit = QStringLiteral("e3c7f2a6b8d14e9f07c3a25b61c0d25891a924db");
    ProjectDependency branch = dependency(QStringLiteral("Kit"), PackageRule::branch(QStringLiteral("main")));
    branch.revision = commit;
    // The current version holds the name of the branch, which says nothing about the commit in
    // use. The text has to come from the revision.
    branch.currentVersion = QStringLiteral("main");
    ProjectDependency pinned = dependency(QStringLiteral("Pinned"), PackageRule::revision(commit));
    pinned.revision = commit;
    // Here the current version is itself a short commit, but with eight characters. The pane shows
    // seven, so it cannot be passed through unchanged.
    pinned.currentVersion = commit.left(8);
    // The rule "Custom" gives no hint of a commit, so the short form has to be recognised from the
    // version and the revision themselves.
    ProjectDependency transitive = dependency(QStringLiteral("Deep"), PackageRule::unknown(QStringLiteral("Custom")));
    transitive.direct = false;
    transitive.revision = commit;
    transitive.currentVersion = commit.left(8);
    ProjectDependency released = dependency(QStringLiteral("Released"));
    // A release has a commit as well. It must not replace 1.4.2, which is what distinguishes this
    // case from the three before it.
    released.revision = commit;
    released.currentVersion = QStringLiteral("1.4.2");
    for (const ProjectDependency *d : {&branch, &pinned, &transitive}) EXPECT_EQ(resolvedVersionText(*d).text, commit.left(7)) << d->name.toStdString();
    EXPECT_EQ(resolvedVersionText(released).text, QStringLiteral("1.4.2"));
    EXPECT_EQ(dependencyCaption(snapshot({pinned}), pinned), QStringLiteral("Pinned revision"));

    // The whole commit stands in both the rule and the current version, and the parsed version is
    // cleared because a commit is not one. The rule's kind is unknown, so the caption has to see
    // from the text that this is a pinned commit.
    ProjectDependency carthage = dependency(QStringLiteral("AudioEngine"), PackageRule::unknown(commit));
    carthage.manager = DependencyManager::carthage;
    carthage.currentVersion = commit;
    carthage.current.reset();
    EXPECT_EQ(resolvedVersionText(carthage), (ResolvedVersionText{commit.left(7), true, commit})) << "short, the whole as its tooltip";
    EXPECT_EQ(dependencyCaption(snapshot({carthage}), carthage), QStringLiteral("Pinned revision"));
    // The short commit is already shown as the resolved version, so the caption must not repeat
    // it.
    EXPECT_FALSE(dependencyCaption(snapshot({carthage}), carthage).contains(commit.left(7)));
    // A version text Carthage could not read as a version is still its rule.
    carthage.rule = PackageRule::unknown(QStringLiteral("release-2024"));
    carthage.currentVersion = QStringLiteral("release-2024");
    EXPECT_EQ(dependencyCaption(snapshot({carthage}), carthage), QStringLiteral("release-2024"));
    // Lengths of 40 and 64 are accepted. The third text is one digit short, and the last has the
    // right length but ends in a letter that is not hexadecimal.
    EXPECT_TRUE(isWholeRevision(commit));
    EXPECT_TRUE(isWholeRevision(commit + commit.left(24)));
    EXPECT_FALSE(isWholeRevision(commit.left(39)));
    EXPECT_FALSE(isWholeRevision(commit.left(39) + QLatin1Char('g')));
}

TEST(ProjectPaneValues, UpdateConfirmations)
{
    // The message names at most six dependencies. Seven is the smallest number that needs "and 1
    // more", and the first six are then used again to show that the ending disappears at the
    // limit.
    QList<ProjectDependency> seven;
    QMap<QString, DependencyOffer> offers;
    for (const char *name : {"A", "B", "C", "D", "E", "F", "G"}) {
        seven.push_back(dependency(QString::fromLatin1(name)));
        offers.insert(seven.back().id, updateTo("1.1.0"));
    }
    const std::optional<ProjectUpdateConfirmation> all = updateAllConfirmation(stateWith(snapshot(seven), offers));
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->title, QStringLiteral("Update 7 dependencies?"));
    EXPECT_TRUE(all->message.startsWith(QStringLiteral("A, B, C, D, E, F, and 1 more will move to the newest release"))) << all->message.toStdString();
    const QList<ProjectDependency> six = seven.mid(0, 6);
    // The offers still hold an entry for G, which is no longer in the snapshot. It is not
    // mentioned: dependencies count if they are in the snapshot and have an offer.
    EXPECT_TRUE(updateAllConfirmation(stateWith(snapshot(six), offers))->message.startsWith(QStringLiteral("A, B, C, D, E, F will move")));

    struct Case {
        int dependencies;
        QStringList confirmed; // empty: all of them
        bool floatGraph;
    };
    // The whole graph may float when every updatable dependency is confirmed and there is more
    // than one. So 3 of 3 and 2 of 2 give true, 1 of 1 gives false, and so does 1 of 3.
    const Case cases[] = {{3, {}, true}, {1, {}, false}, {3, {QStringLiteral("spm:a")}, false}, {2, {}, true}};
    for (const Case &c : cases) {
        const ProjectDetailsState state = stateWith(snapshot(seven.mid(0, c.dependencies)), offers);
        ProjectUpdateConfirmation confirmation = *updateAllConfirmation(state);
        // Replacing the ids leaves the state as it was, so the count passed next is still 3 while
        // a single id is confirmed.
        if (!c.confirmed.isEmpty()) confirmation.ids = QSet<QString>(c.confirmed.cbegin(), c.confirmed.cend());
        const ConfirmedUpdate update = confirmedUpdate(confirmation, updatableCount(state));
        EXPECT_EQ(update.floatGraph, c.floatGraph) << c.dependencies << " / " << c.confirmed.size();
        EXPECT_TRUE(update.majors.isEmpty());
    }
    EXPECT_EQ(updateAllConfirmation(stateWith(snapshot(seven.mid(0, 1)), offers))->title, QStringLiteral("Update 1 dependency?"));

    ProjectDependency kit = dependency(QStringLiteral("Kit"));
    kit.currentVersion = QStringLiteral("2.4.1");
    kit.projectPath = QStringLiteral("/w/App/App.xcodeproj/project.pbxproj");
    DependencyOffer major;
    major.major = V("3.0.0");
    // The offer holds a major and no update, so the confirmation is about this one dependency and
    // names both versions, 2.4.1 and 3.0.0.
    const std::optional<ProjectUpdateConfirmation> toMajor = majorConfirmation(stateWith(snapshot({kit}), {{kit.id, major}}), kit);
    ASSERT_TRUE(toMajor.has_value());
    EXPECT_EQ(toMajor->title, QStringLiteral("Update Kit to 3.0.0?"));
    EXPECT_EQ(toMajor->confirm, QStringLiteral("Update to 3.0.0"));
    EXPECT_EQ(toMajor->message, QStringLiteral("This changes the version requirement in the project. Kit moves from 2.4.1 to 3.0.0. A new major "
                                               "version can require source changes."));
    // The id is the title followed directly by the dependency id, so it changes with either of
    // them.
    EXPECT_EQ(toMajor->id(), QStringLiteral("Update Kit to 3.0.0?spm:kit"));
    // The dependency appears twice, once among the ids to update and once among those allowed to
    // cross a major version. The graph does not float, because a single dependency was confirmed.
    EXPECT_EQ(confirmedUpdate(*toMajor, 0), (ConfirmedUpdate{{kit.id}, {kit.id}, false}));
    // An offer for 2.5.0 stays within the current major version, so there is nothing to confirm
    // here and no value comes back.
    EXPECT_FALSE(majorConfirmation(stateWith(snapshot({kit}), {{kit.id, updateTo("2.5.0")}}), kit).has_value());
}

TEST(ProjectPaneValues, RefreshHelpNamesTheLastCheck)
{
    EXPECT_EQ(refreshHelp(std::nullopt), QStringLiteral("Read the project again and check for updates"));
    const QDateTime checked(QDate(2026, 3, 4), QTime(5, 6));
    // The locale is passed in so that the expected date and time do not depend on the settings of
    // the machine that runs the test.
    const QString help = refreshHelp(checked, QLocale(QLocale::English, QLocale::UnitedStates));
    // The locale's data may put a narrow no-break space before the day period.
    QString plain = help;
    plain.replace(QChar(0x202f), QLatin1Char(' '));
    EXPECT_EQ(plain, QStringLiteral("Read the project again and check for updates\nLast checked 3/4/26 5:06 AM"));
    EXPECT_EQ(updateAllHelp(1), QStringLiteral("Update 1 dependency to the newest version on the current major line"));
}

TEST(ProjectPaneValues, VersionEditorRules)
{
    struct Case {
        QString text;
        bool valid;
    };
    // The limit is 64 characters. A dot, hyphen, plus or underscore may not come first but is
    // allowed later, as the last row shows. Spaces around the text are ignored, and blank text is
    // valid, since it stands for no change. A line break at the end is not ignored, so a general
    // trim of white space before the check would let it through.
    const Case cases[] = {
        {QString(64, QLatin1Char('a')), true},
        {QString(65, QLatin1Char('a')), false},
        {QStringLiteral(".1"), false},
        {QStringLiteral("-1"), false},
        {QStringLiteral("+1"), false},
        {QStringLiteral("_1"), false},
        {QStringLiteral(" 2.0 "), true},
        {QStringLiteral("   "), true},
        {QStringLiteral("1.0 beta"), false},
        {QStringLiteral("1.0\n"), false},
        {QStringLiteral("1.0-rc.1+build_5"), true},
    };
    for (const Case &c : cases) EXPECT_EQ(versionTextValid(c.text), c.valid) << c.text.toStdString();

    const TargetDetails app = target(QStringLiteral("App"));
    // The spaces are removed before the value is stored. The target already has build 1, so just
    // the version is in the result, and the same version and build together give no changes at
    // all.
    EXPECT_EQ(versionChanges(app, QStringLiteral(" 2.0 "), QStringLiteral("1")), (QMap<QString, QString>{{versionKey, QStringLiteral("2.0")}}));
    EXPECT_TRUE(versionChanges(app, QStringLiteral("  "), QString()).isEmpty()) << "an empty field never removes the setting";
    EXPECT_TRUE(versionChanges(app, QStringLiteral("1.0"), QStringLiteral("1")).isEmpty());
    // One peer is named; three are counted, and the label then says what they have in common.
    EXPECT_EQ(versionPeersLabel({target(QStringLiteral("Widget"))}), QStringLiteral("Also update Widget"));
    EXPECT_EQ(versionPeersLabel({target(QStringLiteral("A")), target(QStringLiteral("B")), target(QStringLiteral("C"))}),
              QStringLiteral("Also update 3 other targets with the same version"));
}

TEST(ProjectPaneValues, SettingsColumnWidths)
{
    struct Case {
        double stored;
        double width;
        double column;
    };
    // The expected widths fit the stored width held between 460 and 720, with 440 left for the
    // dependencies. At 1000 that leaves 560, so 700 shrinks to 560; at 1200 there is room for 700.
    // At 900 the remainder is exactly 460, so both 700 and 300 end there.
    const Case cases[] = {{700, 1000, 560}, {700, 1200, 700}, {700, 2000, 700}, {800, 2000, 720}, {300, 900, 460},
                          {300, 2000, 460}, {700, 900, 460},  {470, 900, 460},  {800, 900, 460}};
    for (const Case &c : cases) EXPECT_EQ(settingsColumnWidth(c.stored, c.width), c.column) << c.stored << " at " << c.width;

    // A column whose content needs more takes it from the dependencies, as far as they keep what they
    // need; where both cannot have it, the stored width holds.
    struct Needing {
        double stored, width, needed, beside, column;
    };
    // At 1180 with 440 beside, 740 is free: a need of 690 is met and one of 800 stops at 740. With
    // 300 beside, 880 is free and 800 fits, above the usual 720. With 600 beside, 580 is left.
    // With 800 beside, just 380 would be left, less than the stored 470, which then holds. A need
    // below the stored width does not narrow the column.
    const Needing needing[] = {{470, 1180, 690, 440, 690}, {470, 1180, 800, 440, 740}, {470, 1180, 800, 300, 800},
                               {470, 1180, 700, 600, 580}, {470, 1180, 700, 800, 470}, {470, 1180, 300, 300, 470},
                               {700, 1180, 600, 440, 700}, {470, 900, 690, 440, 460}, {470, 2000, 900, 440, 900}};
    for (const Needing &c : needing) {
        EXPECT_EQ(settingsColumnWidth(c.stored, c.width, c.needed, c.beside), c.column)
            << c.needed << " needed beside " << c.beside << " at " << c.width << " stored " << c.stored;
        // The floor for the same inputs must not lie above the width itself, or the two functions
        // would demand different columns for one layout.
        EXPECT_LE(settingsColumnFloor(c.width, c.needed, c.beside), c.column);
    }
}

} // namespace
} // namespace project_details_model_testing
