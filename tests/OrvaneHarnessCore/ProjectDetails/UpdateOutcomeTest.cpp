// Local lockfiles brought in line, and what holds a request back.
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "UpdateWorkspace.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace project_details_testing;
using namespace update_testing;

namespace {

const QString arrow = QStringLiteral(" \u2192 ");

QByteArray resolved(const char *pins, const char *extra = "")
{
    return QByteArray("{\"originHash\":\"abcdef0123\",") + extra + "\"pins\":[" + pins + "],\"version\":3}";
}

TEST(LocalLockfiles, PinsFollowTheContainersStates)
{
    UpdateWorkspace workspace;
    const QString local = workspace.path(QStringLiteral("Packages/Tools/Package.resolved"));
    writeFile(workspace.resolvedPath(), resolved(R"({"identity":"kit","state":{"revision":"r2","version":"1.3.0"}},{"identity":"logging","state":{"revision":"l1","version":"1.0.0"}})"));
    PackageUpdatePlan plan;
    plan.containerPath = workspace.path(QStringLiteral("Suite.xcworkspace"));
    plan.resolvedPath = workspace.resolvedPath();
    const QString manifest = workspace.path(QStringLiteral("Packages/Tools/Package.swift"));
    plan.manifestEdits = {{manifest, QStringLiteral("Tools"), QStringLiteral("kit"), {}}, {manifest, QStringLiteral("Tools"), QStringLiteral("logging"), {}}};
    const ProjectDetailsService service = workspace.service();
    const QString root = workspace.path(QString()).chopped(1);

    // A pin named in other letter case follows; one the container does not pin, or without a state, stays.
    writeFile(local, resolved(R"({"identity":"Kit","state":{"revision":"r1","version":"1.2.0"}},{"identity":"other","state":{"version":"9.0.0"}},{"identity":"logging"})",
                              "\"extra\":{\"b\":1,\"a\":\"x/y\"},"));
    EXPECT_EQ(service.syncLocalLockfiles(plan, root), QStringList{QStringLiteral("Packages/Tools/Package.resolved")});
    const QByteArray rewritten = platform::readFile(local);
    const auto document = nlohmann::json::parse(rewritten.toStdString());
    EXPECT_FALSE(document.contains("originHash"));
    EXPECT_EQ(document.at("pins").at(0).at("state"), (nlohmann::json{{"revision", "r2"}, {"version", "1.3.0"}}));
    EXPECT_EQ(document.at("pins").at(1).at("state"), (nlohmann::json{{"version", "9.0.0"}}));
    EXPECT_FALSE(document.at("pins").at(2).contains("state"));
    EXPECT_TRUE(rewritten.contains("\"x/y\""));
    EXPECT_TRUE(rewritten.endsWith("}\n"));
    EXPECT_LT(rewritten.indexOf("\"a\""), rewritten.indexOf("\"b\""));
    EXPECT_TRUE(logged(tavrin::LogLevel::info, QStringLiteral("Updated Packages/Tools/Package.resolved to match: kit 1.2.0") + arrow + QStringLiteral("1.3.0.")));

    // Nothing to change, the first shape, a file too deep to write back: left as they are.
    const QList<QByteArray> untouched = {
        resolved(R"({"identity":"kit","state":{"revision":"r2","version":"1.3.0"}})"),
        R"({"object":{"pins":[{"package":"Kit","state":{"revision":"r1","version":"1.2.0"}}]},"version":1})",
        resolved(R"({"identity":"kit","state":{"revision":"r1","version":"1.2.0"}})", "\"deep\":" + QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']') + ","),
    };
    for (const QByteArray &bytes : untouched) {
        writeFile(local, bytes);
        EXPECT_TRUE(service.syncLocalLockfiles(plan, root).isEmpty());
        EXPECT_EQ(platform::readFile(local), bytes);
    }

    // Beside a manifest the container does not reach, nothing is written.
    const QString stray = workspace.scratch()(QStringLiteral("Stray"));
    writeFile(stray + QStringLiteral("/Package.swift"), platform::readFile(manifest));
    const QByteArray strayPins = resolved(R"({"identity":"kit","state":{"revision":"r1","version":"1.2.0"}})");
    writeFile(stray + QStringLiteral("/Package.resolved"), strayPins);
    plan.manifestEdits = {{stray + QStringLiteral("/Package.swift"), QStringLiteral("Stray"), QStringLiteral("kit"), {}}};
    EXPECT_TRUE(service.syncLocalLockfiles(plan, root).isEmpty());
    EXPECT_EQ(platform::readFile(stray + QStringLiteral("/Package.resolved")), strayPins);
}

ProjectDependency kitRow(std::optional<const char *> current)
{
    ProjectDependency row;
    row.id = QStringLiteral("spm:kit");
    row.name = QStringLiteral("Kit");
    row.identity = QStringLiteral("kit");
    row.rule = PackageRule::upToNextMinor(V("1.2.0"));
    row.projectPath = QStringLiteral("/w/App/App.xcodeproj/project.pbxproj");
    if (current) {
        row.currentVersion = QString::fromUtf8(*current);
        row.current = V(*current);
    }
    row.mirrors = {{QStringLiteral("B1"), QStringLiteral("/w/Widgets/Widgets.xcodeproj/project.pbxproj"), PackageRule::exact(V("1.2.0"))},
                   {QStringLiteral("B2"), QStringLiteral("/w/Widgets/Widgets.xcodeproj/project.pbxproj"), PackageRule::exact(V("1.2.0"))},
                   {QStringLiteral("C1"), QStringLiteral("/w/Other/Other.xcodeproj/project.pbxproj"), PackageRule::upToNextMajor(V("1.0.0"))}};
    row.manifests = {{QStringLiteral("/w/Packages/Tools/Package.swift"), QStringLiteral("Tools"), PackageRule::range(V("1.0.0"), V("1.3.0"))}};
    return row;
}

TEST(UpdateLimits, EachShortfallNamesItsDeclarations)
{
    ProjectDetailsSnapshot snapshot;
    snapshot.dependencies = {kitRow("1.2.0"), podRow("Alamofire", "5.8.1", true)};
    PackageUpdatePlan plan;
    plan.requests = {{QStringLiteral("spm:kit"), QStringLiteral("Kit"), QStringLiteral("kit"), QStringLiteral("1.2.0"), QStringLiteral("v1.3")},
                     {QStringLiteral("pod:Alamofire"), QStringLiteral("Alamofire"), QStringLiteral("alamofire"), QStringLiteral("5.8.1"), QStringLiteral("5.9.0")},
                     {QStringLiteral("spm:gone"), QStringLiteral("Gone"), QStringLiteral("gone"), std::nullopt, QStringLiteral("1.0.0")},
                     {QStringLiteral("spm:kit"), QStringLiteral("Kit"), QStringLiteral("kit"), QStringLiteral("1.2.0"), QStringLiteral("abcdef12")}};
    const auto limits = ProjectDetailsService::limits(plan, snapshot, std::nullopt);
    EXPECT_EQ(limits, (QMap<QString, QStringList>{
                          {QStringLiteral("spm:kit"),
                           {QStringLiteral("App.xcodeproj requires 1.2.0..<1.3.0"), QStringLiteral("Widgets.xcodeproj requires exactly 1.2.0"),
                            QStringLiteral("Tools requires 1.0.0..<1.3.0")}},
                          {QStringLiteral("pod:Alamofire"), {}}}));
    EXPECT_TRUE(logged(tavrin::LogLevel::warning, QStringLiteral("Kit stayed at 1.2.0; the update asked for 1.3.0. Held by: App.xcodeproj requires "
                                                                 "1.2.0..<1.3.0; Widgets.xcodeproj requires exactly 1.2.0; Tools requires 1.0.0..<1.3.0.")));
    EXPECT_TRUE(logged(tavrin::LogLevel::warning, QStringLiteral("Alamofire stayed at 5.8.1; the update asked for 5.9.0. No declaration that excludes 5.9.0 "
                                                                 "was found in the projects, local packages, or package checkouts.")));
    EXPECT_TRUE(logged(tavrin::LogLevel::info, QStringLiteral("Kit is at 1.2.0 after the update; it was at 1.2.0.")));

    snapshot.dependencies = {kitRow("1.3.1"), kitRow(std::nullopt)};
    snapshot.dependencies[1].id = QStringLiteral("spm:none");
    plan.requests = {{QStringLiteral("spm:kit"), QStringLiteral("Kit"), QStringLiteral("kit"), QStringLiteral("1.2.0"), QStringLiteral("1.3.0")},
                     {QStringLiteral("spm:none"), QStringLiteral("None"), QStringLiteral("kit"), std::nullopt, QStringLiteral("1.0.0")}};
    EXPECT_EQ(ProjectDetailsService::limits(plan, snapshot, std::nullopt).keys(), QStringList{QStringLiteral("spm:none")});
    EXPECT_TRUE(logged(tavrin::LogLevel::info, QStringLiteral("Kit moved from 1.2.0 to 1.3.1.")));
    EXPECT_TRUE(logged(tavrin::LogLevel::warning, QStringLiteral("None stayed at no version; the update asked for 1.0.0. Held by: App.xcodeproj requires "
                                                                 "1.2.0..<1.3.0; Widgets.xcodeproj requires exactly 1.2.0.")));
}

} // namespace
