// The resolved-packages section and the texts that describe an update.
#include "OrvaneHarnessCore/ProjectDetails/ResolvedSourcePackage.h"
#include "OrvaneHarnessCore/ProjectDetails/UpdateDescriptions.h"
#include "ProjectDetailsTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::arrow;

namespace {

ResolvedSourcePackage package(const char *name, const char *location, std::optional<QString> state)
{
    return {QString::fromUtf8(name), QString::fromUtf8(location), std::move(state)};
}

TEST(ResolvedSourcePackages, TheSectionIsReadUpToItsEnd)
{
    const auto listed = ResolvedSourcePackage::parse(QStringLiteral("Resolve Package Graph\n\nResolved source packages:\n"
                                                                    "  Kit: https://github.com/example/Kit.git @ 1.4.0\n"
                                                                    "  Core: /work/Packages/Core @ local\n"
                                                                    "\n  Later: https://x/Later @ 1.0.0\n"));
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (QList<ResolvedSourcePackage>{package("Kit", "https://github.com/example/Kit.git", QStringLiteral("1.4.0")),
                                                      package("Core", "/work/Packages/Core", std::nullopt)}));
    EXPECT_EQ(listed->at(0).identity(), QStringLiteral("kit"));
    EXPECT_EQ(listed->at(1).identity(), QStringLiteral("core"));

    struct Case {
        QString output;
        std::optional<QList<ResolvedSourcePackage>> expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("no heading\n  Kit: x @ 1.0.0\n"), std::nullopt},
        {QStringLiteral("Resolved source packages:\nsomething else\n  Kit: x @ 1.0.0\n"), QList<ResolvedSourcePackage>{}},
        {QStringLiteral("Resolved source packages:\n\n \t\n  Kit: https://h/Kit @ local\n"),
         QList<ResolvedSourcePackage>{package("Kit", "https://h/Kit", QStringLiteral("local"))}},
        {QStringLiteral("Resolved source packages:\n  Kit: https://h/a @ b @ 2.0.0\n  Plain: /p/Plain\n"),
         QList<ResolvedSourcePackage>{package("Kit", "https://h/a @ b", QStringLiteral("2.0.0")), package("Plain", "/p/Plain", std::nullopt)}},
        {QStringLiteral("Resolved source packages:\n  Old: https://h/Old @ 1.0.0\nResolved source packages:\n  New: https://h/New @ 2.0.0\n"),
         QList<ResolvedSourcePackage>{package("New", "https://h/New", QStringLiteral("2.0.0"))}},
    };
    for (const Case &c : cases) EXPECT_EQ(ResolvedSourcePackage::parse(c.output), c.expected) << c.output.toStdString();
}

TEST(UpdateDescriptions, PinChangesNameWhatMoved)
{
    const QByteArray before = R"({"pins":[{"identity":"Alpha","state":{"version":"1.0.0"}},{"identity":"gone","state":{"revision":"0123456789abcdef"}}],"originHash":"aaaaaaaaaaaa"})";
    const QByteArray after = R"({"pins":[{"identity":"alpha","state":{"version":"1.1.0"}},{"identity":"beta","state":{"branch":"main"}},{"identity":"c"}],"originHash":"bbbbbbbbbbbb"})";
    EXPECT_EQ(pinChangesText(before, after), QStringLiteral("has 3 pins (was 2); changed alpha 1.0.0") + arrow
                                                 + QStringLiteral("1.1.0; added beta main, c ?; removed gone; origin hash aaaaaaaa") + arrow
                                                 + QStringLiteral("bbbbbbbb"));
    const QByteArray firstShape = R"({"object":{"pins":[{"package":"Alpha","state":{"version":"1.0.0"}}]}})";
    EXPECT_EQ(pinSummary(firstShape), (PinSummary{{{QStringLiteral("alpha"), QStringLiteral("1.0.0")}}, std::nullopt}));
    EXPECT_EQ(pinChangesText(std::nullopt, QByteArray("not json")), QStringLiteral("has 0 pins (was 0); no version changes; origin hash none") + arrow
                                                                        + QStringLiteral("none"));
}

TEST(UpdateDescriptions, ThePlanAndTheFieldsInOneLine)
{
    PackageUpdatePlan plan;
    plan.containerPath = QStringLiteral("/w/Suite.xcworkspace");
    plan.requests = {{QStringLiteral("spm:kit"), QStringLiteral("Kit"), QStringLiteral("kit"), QStringLiteral("1.2.0"), QStringLiteral("1.3.0")},
                     {QStringLiteral("spm:new"), QStringLiteral("New"), QStringLiteral("new"), std::nullopt, std::nullopt}};
    plan.edits = {{QStringLiteral("/w/App/App.xcodeproj/project.pbxproj"), QStringLiteral("E1"),
                   {{QStringLiteral("minimumVersion"), QStringLiteral("1.2.0"), QStringLiteral("1.3.0")}}}};
    plan.manifestEdits = {{QStringLiteral("/w/Packages/Tools/Package.swift"), QStringLiteral("Tools"), QStringLiteral("kit"),
                           {{QStringLiteral("kind"), QStringLiteral("upToNextMinorVersion"), QStringLiteral("upToNextMajorVersion")}}}};
    plan.removeIdentities = {QStringLiteral("kit"), QStringLiteral("new")};
    plan.resolvedPath = QStringLiteral("/w/Suite.xcworkspace/xcshareddata/swiftpm/Package.resolved");
    plan.needsResolve = true;
    plan.pods = {QStringLiteral("A"), QStringLiteral("B")};
    EXPECT_EQ(plan.logDescription(),
              QStringLiteral("Package update plan for Suite.xcworkspace: 2 requested (Kit 1.2.0") + arrow + QStringLiteral("1.3.0, New unresolved") + arrow
                  + QStringLiteral("resolve); 1 project requirement edits (App/App.xcodeproj E1: minimumVersion 1.2.0") + arrow
                  + QStringLiteral("1.3.0); 1 manifest edits (Packages/Tools/Package.swift kit: kind upToNextMinorVersion") + arrow
                  + QStringLiteral("upToNextMajorVersion); releases 2 pins in Suite.xcworkspace/xcshareddata/swiftpm/Package.resolved (kit, new); pod update A B."));
    plan.needsResolve = false;
    plan.requests.clear();
    plan.edits.clear();
    plan.manifestEdits.clear();
    plan.pods.clear();
    plan.carthage = {QStringLiteral("C")};
    EXPECT_EQ(plan.logDescription(), QStringLiteral("Package update plan for Suite.xcworkspace: 0 requested (); 0 project requirement edits; "
                                                    "0 manifest edits; carthage update C."));
}

TEST(UpdateDescriptions, OutputSummariesStartAtTheErrorAndDropCredentials)
{
    QStringList lines;
    for (int i = 1; i <= 20; ++i) lines.push_back(QStringLiteral("  line %1\t").arg(i));
    lines[3] = QStringLiteral("xcodebuild: error: fetching https://user:secret@host/Kit.git failed");
    EXPECT_EQ(outputSummary(lines.join(QStringLiteral("\n\n"))),
              QStringLiteral("xcodebuild: error: fetching https://host/Kit.git failed | line 5 | line 6 | line 7 | line 8 | line 9 | line 10 | "
                             "line 11 | line 12 | line 13 | line 14 | line 15"));
    EXPECT_EQ(outputSummary(QString(2000, QLatin1Char('x'))).size(), 1200);
}

} // namespace
