// The texts of the project details model: notices and log lines.
#include "ProjectDetailsModelFixture.h"

namespace project_details_model_testing {
namespace {

// The spaces on both sides belong to the constant, so the expected texts put a name and a version
// right against it: PkgA, then this, then 5.9.1.
const QString rightArrow = QStringLiteral(" \u2192 ");

TEST(ProjectDetailsTexts, EnglishListsUseASerialComma)
{
    struct Case {
        QStringList items;
        QString text;
    };
    // The row with three items is the one that pins the comma before "and". Two items take "and"
    // with no comma, one stands alone, and an empty list gives an empty text.
    const Case cases[] = {
        {{}, QString()},
        {{QStringLiteral("a")}, QStringLiteral("a")},
        {{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("a and b")},
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("a, b, and c")},
    };
    for (const Case &c : cases) EXPECT_EQ(englishList(c.items), c.text) << c.items.join(QLatin1Char('|')).toStdString();
}

TEST(ProjectDetailsTexts, ReadSummariesCountWhatWasRead)
{
    // A dependency with a local rule is counted under local and not again under direct. That is
    // why the three dependencies here come out as one of each kind and the kinds add up to the
    // total.
    ProjectDependency local = dependency(QStringLiteral("Local"), PackageRule::local(QStringLiteral("../Local")));
    ProjectDependency kit = dependency(QStringLiteral("Kit"));
    kit.manifests = {ManifestRequirement{QStringLiteral("/w/Tools/Package.swift"), QStringLiteral("Tools"), PackageRule::exact(V("1.0.0"))}};
    ProjectDependency nested = dependency(QStringLiteral("Nested"));
    nested.direct = false;
    // Kit and Nested hold three requirements between them, but two name the same Tools manifest.
    // The summary counts distinct manifests, so it says 2 and not 3.
    nested.manifests = {ManifestRequirement{QStringLiteral("/w/Tools/Package.swift"), QStringLiteral("Tools"), PackageRule::exact(V("1.0.0"))},
                        ManifestRequirement{QStringLiteral("/w/Core/Package.swift"), QStringLiteral("Core"), PackageRule::exact(V("1.0.0"))}};
    TargetDetails widget = target(QStringLiteral("Widget"));
    // A project name other than App's makes the second project in "2 targets in 2 projects".
    widget.projectName = QStringLiteral("Widgets");
    ProjectDetailsSnapshot read = snapshot({local, kit, nested}, {target(QStringLiteral("App")), widget});
    read.kind = QStringLiteral("Workspace");
    // This part is the same for the three summaries below and ends in "; ", so each check appends
    // just its own ending. The time is written with three decimals, 0.25 as 0.250.
    const QString counts = QStringLiteral("Read project details for App in 0.250 s: Workspace with 2 targets in 2 projects; 3 dependencies "
                                          "(1 direct, 1 local, 1 transitive); 2 local package manifests; ");
    EXPECT_EQ(AppProjectDetails::readSummary(read, 0.25), counts + QStringLiteral("0 issues."));
    read.issues = {QStringLiteral("x"), QStringLiteral("y")};
    EXPECT_EQ(AppProjectDetails::readSummary(read, 0.25), counts + QStringLiteral("2 issues: x; y."));
    // Unreadable settings form a part of their own after the issues. They do not raise the issue
    // count, which stays at 2.
    read.unreadableSettings = {{QStringLiteral("App"), QStringLiteral("MARKETING_VERSION"), QStringLiteral("z")}};
    EXPECT_EQ(AppProjectDetails::readSummary(read, 0.25), counts + QStringLiteral("2 issues: x; y; 1 setting of 1 target could not be read."));
}

TEST(ProjectDetailsTexts, CheckSummariesListEachKindOfOutcome)
{
    const ProjectDetailsSnapshot read = snapshot({dependency(QStringLiteral("PkgA")), dependency(QStringLiteral("Branchy")), dependency(QStringLiteral("Both")),
                                                  dependency(QStringLiteral("Held")), dependency(QStringLiteral("Broken"))});
    DependencyOffer update;
    update.update = V("5.9.1");
    // Offers are keyed by dependency id, here the manager's prefix and the lower-cased name. Of
    // the five dependencies read just this one has an offer, and the summary says "Checked 1": it
    // counts offers, not dependencies.
    const QMap<QString, DependencyOffer> one{{QStringLiteral("spm:pkga"), update}};
    EXPECT_EQ(AppProjectDetails::checkSummary(read, one, 0.05),
              QStringLiteral("Checked 1 dependencies for App in 0.050 s: 1 updates (PkgA") + rightArrow + QStringLiteral("5.9.1); 0 new majors; 0 held; 0 failed."));
    // With no offers every count is 0 and the lists in parentheses are left out, not written
    // empty.
    EXPECT_EQ(AppProjectDetails::checkSummary(read, {}, 0), QStringLiteral("Checked 0 dependencies for App in 0.000 s: 0 updates; 0 new majors; 0 held; 0 failed."));

    DependencyOffer branch;
    branch.branchRevision = QStringLiteral("0123456789abcdef");
    // One offer can be listed under two outcomes. Both appears among the updates with 1.1.0 and
    // among the majors with 2.0.0, while its branch commit is not mentioned.
    DependencyOffer both;
    both.update = V("1.1.0");
    both.major = V("2.0.0");
    both.branchRevision = QStringLiteral("fedcba9876543210");
    DependencyOffer held;
    held.held = QStringLiteral("The Base project requires Exact 1.0.0");
    DependencyOffer broken;
    // Just the first line of a failure reaches the summary, so a long tool output cannot break the
    // log line in two.
    broken.failure = QStringLiteral("fatal: could not read\nsecond line");
    // The expected order is that of the map's keys: spm:both comes before spm:branchy, although
    // Branchy was read first. The id spm:gone matches no dependency in the read, so the id itself
    // is written where the name would be.
    const QMap<QString, DependencyOffer> offers{{QStringLiteral("spm:branchy"), branch}, {QStringLiteral("spm:both"), both},
                                                {QStringLiteral("spm:held"), held}, {QStringLiteral("spm:broken"), broken},
                                                {QStringLiteral("spm:gone"), update}};
    EXPECT_EQ(AppProjectDetails::checkSummary(read, offers, 1.5),
              QStringLiteral("Checked 5 dependencies for App in 1.500 s: 3 updates (Both") + rightArrow + QStringLiteral("1.1.0, Branchy") + rightArrow
                  + QStringLiteral("01234567, spm:gone") + rightArrow + QStringLiteral("5.9.1); 1 new majors (Both") + rightArrow
                  + QStringLiteral("2.0.0); 1 held (Held (The Base project requires Exact 1.0.0)); 1 failed (Broken (fatal: could not read))."))
        << "an update is listed by its version, not its branch head";
}

TEST(ProjectDetailsTexts, FailureSummariesAreShortAndClean)
{
    struct Case {
        QString failure;
        QString summary;
    };
    // The leading empty line is skipped, so the summary is not blank. The limit of 300 characters
    // applies to the text inside the parentheses. In the address the password itself contains an
    // @, so the part to remove runs to the last @ before the host; stopping at the first would
    // leave the rest of the password in the log.
    const Case cases[] = {
        {QStringLiteral("\nfirst\nsecond"), QStringLiteral("(first)")},
        {QString(400, QLatin1Char('x')), QLatin1Char('(') + QString(300, QLatin1Char('x')) + QLatin1Char(')')},
        {QStringLiteral("could not read https://bot:s3cr@t@git.example.com/kit.git"), QStringLiteral("(could not read https://git.example.com/kit.git)")},
    };
    for (const Case &c : cases) EXPECT_EQ(AppProjectDetails::failureSummary(c.failure), c.summary) << c.failure.toStdString();
}

TEST(ProjectDetailsTexts, UpdateRequestLinesNameTheTarget)
{
    ProjectDependency unresolved = dependency(QStringLiteral("Kit"));
    unresolved.currentVersion.reset();
    ProjectDependency kit = dependency(QStringLiteral("Kit"));
    kit.currentVersion = QStringLiteral("1.2.0");
    // Core is named by two manifests and comes before Base here, while the line says "Base and
    // Core": names are sorted and each is written once.
    kit.manifests = {ManifestRequirement{QStringLiteral("/a"), QStringLiteral("Core"), PackageRule::exact(V("1.2.0"))},
                     ManifestRequirement{QStringLiteral("/b"), QStringLiteral("Base"), PackageRule::exact(V("1.2.0"))},
                     ManifestRequirement{QStringLiteral("/c"), QStringLiteral("Core"), PackageRule::exact(V("1.2.0"))}};
    DependencyOffer offer;
    offer.update = V("1.3.0");
    offer.major = V("2.0.0");
    DependencyOffer branch;
    branch.branchRevision = QStringLiteral("0123456789abcdef");
    struct Case {
        ProjectDependency dependency;
        std::optional<DependencyOffer> offer;
        bool major;
        QString line;
    };
    // The flag picks 2.0.0 or 1.3.0 from the same offer. A branch commit is cut to eight
    // characters. No offer and an offer with nothing in it both end in "resolve", even when a
    // major was asked for.
    const Case cases[] = {
        {unresolved, std::nullopt, false, QStringLiteral("Kit unresolved") + rightArrow + QStringLiteral("resolve")},
        {kit, offer, true, QStringLiteral("Kit 1.2.0") + rightArrow + QStringLiteral("2.0.0 (also required by Base and Core)")},
        {kit, offer, false, QStringLiteral("Kit 1.2.0") + rightArrow + QStringLiteral("1.3.0 (also required by Base and Core)")},
        {unresolved, branch, false, QStringLiteral("Kit unresolved") + rightArrow + QStringLiteral("01234567")},
        {unresolved, DependencyOffer(), true, QStringLiteral("Kit unresolved") + rightArrow + QStringLiteral("resolve")},
    };
    for (const Case &c : cases) EXPECT_EQ(AppProjectDetails::updateRequestLine(c.dependency, c.offer, c.major), c.line) << c.line.toStdString();
}

TEST(ProjectDetailsTexts, SettingsSentencesNameSettingsAndTargets)
{
    const QString app = QStringLiteral("App"), widget = QStringLiteral("Widget"), clip = QStringLiteral("Clip");
    struct Case {
        QMap<QString, QString> settings;
        QStringList targets;
        QString sentence;
    };
    // The map iterates by key, which would put CURRENT_PROJECT_VERSION first, yet the sentence
    // names the version before the build, and Swift before the deployment targets. A key without a
    // known name is written as it is, as a deployment target. Two targets are named, three are
    // counted.
    const Case cases[] = {
        {{{QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.1")}, {QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("45")}},
         {app, widget},
         QStringLiteral("Set version 2.1 and build 45 for App and Widget.")},
        {{{QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.1")}}, {app, widget, clip}, QStringLiteral("Set version 2.1 for 3 targets.")},
        {{{QStringLiteral("XROS_DEPLOYMENT_TARGET"), QStringLiteral("2.0")}, {QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET"), QStringLiteral("17.0")},
          {QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")}, {QStringLiteral("OTHER_KEY"), QStringLiteral("1")}},
         {app},
         QStringLiteral("Set Swift 6.0, the iOS deployment target 17.0, the OTHER_KEY deployment target 1, and the visionOS deployment target 2.0 for App.")},
    };
    for (const Case &c : cases) EXPECT_EQ(AppProjectDetails::settingsSentence(c.settings, c.targets), c.sentence) << c.sentence.toStdString();
}

} // namespace
} // namespace project_details_model_testing
