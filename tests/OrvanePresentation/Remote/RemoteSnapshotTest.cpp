#include "OrvaneHarnessCore/Content/ContentVaultJson.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Remote/RemoteRevisionTracker.h"
#include "OrvanePresentation/Remote/RemoteWireJson.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

ProjectTerminal snapshotTab(const QUuid &project, const QString &title)
{
    ProjectTerminal tab;
    tab.id = QUuid::createUuid();
    tab.projectID = project;
    tab.title = title;
    tab.profile = TerminalProfile::shell();
    tab.directory = QUrl::fromLocalFile(QStringLiteral("/work/App/"));
    return tab;
}

// A snapshot with every optional field present.
RemoteWorkspaceSnapshot fullSnapshot()
{
    const QUuid project = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    RemoteWorkspaceSnapshot s;
    s.revision = 7;
    s.computerName = QStringLiteral("Studio");
    s.projects = {RemoteProjectRow{project, QStringLiteral("App"), QStringLiteral("/work/App/App.xcodeproj"),
                                   CatalogSelection{QStringLiteral("t"), QStringLiteral("s"), QStringLiteral("Debug"), QStringLiteral("d")}}};
    s.selectedProjectID = project;
    s.targetID = QStringLiteral("t");
    s.schemeID = QStringLiteral("s");
    s.configuration = QStringLiteral("Debug");
    s.destinationID = QStringLiteral("d");
    ProjectInspection inspection;
    inspection.container = ProjectContainer(QUrl::fromLocalFile(QStringLiteral("/work/App/App.xcodeproj")));
    inspection.issues = {QStringLiteral("No schemes.")};
    s.inspection = inspection;
    s.destinations = {AppDestination{QStringLiteral("d"), QStringLiteral("My Mac"), QStringLiteral("macOS"), std::nullopt, QStringLiteral("busy")}};
    s.recentRuns = {RemoteRunSummary{QStringLiteral("r1"), QStringLiteral("App"), QStringLiteral("App"), QStringLiteral("exited"),
                                     QStringLiteral("2026-12-16T10:00:00Z")}};
    s.workbenchOpen = true;
    const ProjectTerminal tab = snapshotTab(project, QStringLiteral("Shell"));
    s.workbenchTab = RemoteWorkbenchTab(QStringLiteral("terminal"), tab.id);
    s.terminals = {tab};
    s.selectedTerminals = {RemoteTerminalSelection{project, tab.id}};
    s.terminalPhases = {RemoteTerminalPhase{tab.id, QStringLiteral("exited"), 3, std::nullopt}};
    s.claudeSetups = {RemoteClaudeSetup{project, ClaudeProjectSetup{true, QStringLiteral("Work"), QStringLiteral("/home/u/.claude-work")}}};
    ProjectContent content = ProjectContent::make(project, QStringLiteral("App"), QStringLiteral("/work/App/App.xcodeproj"));
    s.content = decodeContentJson<ProjectContent>(encodeContentJson(content));
    s.loadingProject = true;
    s.loadingDevices = true;
    s.refreshingDevices = true;
    s.activeSessionID = QStringLiteral("r1");
    s.activeState = QStringLiteral("paused");
    s.activeLabel = QStringLiteral("App");
    s.runMessage = QStringLiteral("Paused");
    s.startingRun = true;
    s.developerDirectory = QStringLiteral("/opt/dev");
    s.allowProvisioningUpdates = true;
    s.derivedDataPath = QStringLiteral("/work/DD");
    s.resolvedDerivedData = QStringLiteral("/work/DD");
    s.storageRootPath = QStringLiteral("/home/u/.local/share/Orvane");
    s.sentryAccounts = {RemoteSentryAccount{QStringLiteral("c1"), QStringLiteral("a@b.c"), QStringLiteral("A"), {QStringLiteral("org")}}};
    s.sentryDirectoryIssue = QStringLiteral("No folder.");
    s.workspaceSync = RemoteSharedWorkspaceState{true, true, false, QStringLiteral("Up to date"), QStringLiteral("x"), 2, true,
                                                  {SharedWorkspaceProject::make(project, QStringLiteral("App"), QStringLiteral("App.xcodeproj"))},
                                                  {RemoteWorkspaceBinding{project, project}}};
    return s;
}

// The same snapshot with every optional field absent.
RemoteWorkspaceSnapshot bareSnapshot()
{
    RemoteWorkspaceSnapshot s = fullSnapshot();
    s.selectedProjectID.reset();
    s.targetID.reset();
    s.schemeID.reset();
    s.destinationID.reset();
    s.inspection.reset();
    s.recentRuns[0].createdAt.reset();
    s.workbenchTab.terminalID.reset();
    s.terminalPhases[0].code.reset();
    s.content.reset();
    s.activeSessionID.reset();
    s.runMessage.reset();
    s.derivedDataPath.reset();
    s.sentryAccounts[0].name.reset();
    s.sentryDirectoryIssue.reset();
    s.workspaceSync.reset();
    return s;
}

RemoteWorkspaceSnapshot throughTheWire(const RemoteWorkspaceSnapshot &snapshot)
{
    RemoteMessage message(RemoteMessage::Kind::snapshot);
    message.snapshot = snapshot;
    return *RemoteMessage::decode(message.encoded()).snapshot;
}

} // namespace

TEST(RemoteWorkspaceSnapshot, RoundTripsWithOptionalsAbsentAndPresent)
{
    for (const RemoteWorkspaceSnapshot &s : {fullSnapshot(), bareSnapshot()}) EXPECT_EQ(throughTheWire(s), s);
    const nlohmann::json bare = nlohmann::json(bareSnapshot());
    for (const char *absent : {"selectedProjectID", "targetID", "schemeID", "destinationID", "inspection", "content", "activeSessionID",
                               "runMessage", "derivedDataPath", "sentryDirectoryIssue", "workspaceSync"})
        EXPECT_FALSE(bare.contains(absent)) << absent;
    EXPECT_FALSE(bare["workbenchTab"].contains("terminalID"));
    EXPECT_FALSE(bare["terminalPhases"][0].contains("code"));
    EXPECT_EQ(nlohmann::json(fullSnapshot())["terminalPhases"][0]["code"], 3);
    EXPECT_EQ(bare.size(), 34u - 11u);
}

TEST(RemoteWorkspaceSnapshot, ReadingNeedsTheRequiredKeysOnly)
{
    const nlohmann::json full = nlohmann::json(bareSnapshot());
    struct Case {
        const char *name;
        std::function<void(nlohmann::json &)> edit;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"as written", [](nlohmann::json &) {}, true},
        {"an extra key", [](nlohmann::json &j) { j["later"] = {1, 2}; }, true},
        {"without computerName", [](nlohmann::json &j) { j.erase("computerName"); }, false},
        {"without terminalPhases", [](nlohmann::json &j) { j.erase("terminalPhases"); }, false},
        {"computerName a number", [](nlohmann::json &j) { j["computerName"] = 1; }, false},
        {"a phase code beyond 32 bits", [](nlohmann::json &j) { j["terminalPhases"][0]["code"] = 2147483648LL; }, false},
        {"a phase code at the 32-bit edge", [](nlohmann::json &j) { j["terminalPhases"][0]["code"] = -2147483648LL; }, true},
    };
    for (const Case &c : cases) {
        nlohmann::json edited = full;
        c.edit(edited);
        nlohmann::json message = {{"v", 1}, {"kind", "snapshot"}, {"snapshot", edited}};
        bool reads = true;
        try {
            RemoteMessage::decode(QByteArray::fromStdString(message.dump()));
        } catch (const RemoteDecodingError &) {
            reads = false;
        }
        EXPECT_EQ(reads, c.reads) << c.name;
    }
}

TEST(RemoteWorkspaceSnapshot, ChangedDomainsNameWhatDiffers)
{
    const QUuid other = QUuid::createUuid();
    struct Case {
        const char *name;
        std::function<void(RemoteWorkspaceSnapshot &)> change;
        QStringList domains;
    };
    const std::vector<Case> cases = {
        {"nothing", [](RemoteWorkspaceSnapshot &) {}, {}},
        {"revision and name", [](RemoteWorkspaceSnapshot &s) { s.revision = 99; s.computerName = QStringLiteral("Other"); }, {}},
        {"loadingProject", [](RemoteWorkspaceSnapshot &s) { s.loadingProject = false; }, {QStringLiteral("selection")}},
        {"refreshingDevices", [](RemoteWorkspaceSnapshot &s) { s.refreshingDevices = false; }, {QStringLiteral("destinations")}},
        {"startingRun", [](RemoteWorkspaceSnapshot &s) { s.startingRun = false; }, {QStringLiteral("runs")}},
        {"storageRootPath", [](RemoteWorkspaceSnapshot &s) { s.storageRootPath = QStringLiteral("/x"); }, {QStringLiteral("settings")}},
        {"sync and projects",
         [](RemoteWorkspaceSnapshot &s) {
             s.workspaceSync->syncing = true;
             s.projects[0].name = QStringLiteral("Renamed");
         },
         {QStringLiteral("projects"), QStringLiteral("settings")}},
        {"inspection gone", [](RemoteWorkspaceSnapshot &s) { s.inspection.reset(); }, {QStringLiteral("inspection")}},
        {"an inspection issue", [](RemoteWorkspaceSnapshot &s) { s.inspection->issues.clear(); }, {QStringLiteral("inspection")}},
        {"a tab added",
         [other](RemoteWorkspaceSnapshot &s) {
             s.terminals.append(snapshotTab(other, QStringLiteral("Second")));
         },
         {QStringLiteral("terminals")}},
        {"content modified",
         [](RemoteWorkspaceSnapshot &s) { s.content->modified = decodeContentJson<ProjectContent>(encodeContentJson(ProjectContent::make(
                                                                     QUuid::createUuid(), QString(), QString()))).modified; },
         {QStringLiteral("content")}},
        {"workbench tab", [](RemoteWorkspaceSnapshot &s) { s.workbenchTab.terminalID.reset(); }, {QStringLiteral("workbench")}},
    };
    const RemoteWorkspaceSnapshot before = fullSnapshot();
    for (const Case &c : cases) {
        RemoteWorkspaceSnapshot after = before;
        c.change(after);
        EXPECT_EQ(after.changedDomains(before), c.domains) << c.name;
    }

    // The same tabs in another order.
    RemoteWorkspaceSnapshot two = before;
    two.terminals.append(snapshotTab(other, QStringLiteral("Second")));
    RemoteWorkspaceSnapshot swapped = two;
    std::swap(swapped.terminals[0], swapped.terminals[1]);
    EXPECT_EQ(swapped.changedDomains(two), QStringList{QStringLiteral("terminals")});
    RemoteWorkspaceSnapshot bare = bareSnapshot();
    RemoteWorkspaceSnapshot bareToo = bare;
    bareToo.revision = 1;
    EXPECT_EQ(bareToo.changedDomains(bare), QStringList{});
}

TEST(RemoteRevisionTracker, StepsByKindAndRevision)
{
    using Kind = RemoteMessage::Kind;
    using Step = RemoteRevisionStep;
    struct Case {
        std::uint64_t start;
        std::vector<std::tuple<Kind, std::optional<std::uint64_t>, Step, std::uint64_t>> steps;
    };
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const std::vector<Case> cases = {
        {5, {{Kind::patch, 6, Step::apply, 6}, {Kind::patch, 8, Step::resync, 6}, {Kind::patch, 7, Step::apply, 7}}},
        {9, {{Kind::snapshot, 3, Step::reset, 3}, {Kind::patch, 4, Step::apply, 4}}},
        {0, {{Kind::patch, 1, Step::apply, 1}, {Kind::patch, std::nullopt, Step::resync, 1}, {Kind::ping, std::nullopt, Step::ignore, 1}}},
        {4, {{Kind::snapshot, std::nullopt, Step::ignore, 4}, {Kind::patch, 4, Step::resync, 4}, {Kind::result, 5, Step::ignore, 4}}},
        {top - 1, {{Kind::patch, top, Step::apply, top}, {Kind::patch, 0, Step::resync, top}, {Kind::patch, top, Step::resync, top}}},
    };
    for (const Case &c : cases) {
        RemoteRevisionTracker tracker{c.start};
        for (const auto &[kind, revision, step, after] : c.steps) {
            EXPECT_EQ(tracker.step(kind, revision), step) << "from " << c.start;
            EXPECT_EQ(tracker.revision, after) << "from " << c.start;
        }
    }
}

TEST(RemoteWorkspaceSnapshot, CapturesTheHostsModels)
{
    QTemporaryDir root;
    OrvaneAppModel app(QUrl::fromLocalFile(root.filePath(QStringLiteral("data/"))), {}, AppServices::live());
    auto terminals = AppTerminals::remoteWindowModel(QUrl::fromLocalFile(root.filePath(QStringLiteral("terminals"))));
    AppProjectContent content(QUrl::fromLocalFile(root.filePath(QStringLiteral("content"))), ContentKeyStore::inMemory());
    const QUuid late = QUuid::fromString(QStringLiteral("0A000000-0000-0000-0000-000000000000"));
    const QUuid early = QUuid::fromString(QStringLiteral("09000000-0000-0000-0000-000000000000"));
    const ProjectTerminal unknown = snapshotTab(late, QStringLiteral("Unknown"));
    const ProjectTerminal exited = snapshotTab(late, QStringLiteral("Exited"));
    const ProjectTerminal failed = snapshotTab(early, QStringLiteral("Failed"));
    terminals->applyRemotePhases({unknown, exited, failed}, {{late, exited.id}, {early, failed.id}},
                                 {RemoteTerminalPhase{exited.id, QStringLiteral("exited"), 0, std::nullopt},
                                  RemoteTerminalPhase{failed.id, QStringLiteral("failed"), std::nullopt, QStringLiteral("No shell.")}},
                                 {RemoteClaudeSetup{late, ClaudeProjectSetup{}}, RemoteClaudeSetup{early, ClaudeProjectSetup{}}});
    // The states map holds an entry for every phase sent; the unknown tab has none.
    const RemoteWorkspaceSnapshot s = RemoteWorkspaceSnapshot::capturing(3, QStringLiteral("Studio"), app, *terminals, content, false,
                                                                         WorkbenchSelection::git(), std::nullopt, std::nullopt);
    EXPECT_EQ(s.revision, 3u);
    EXPECT_FALSE(s.selectedProjectID);
    EXPECT_FALSE(s.content);
    EXPECT_TRUE(s.sentryAccounts.isEmpty());
    EXPECT_FALSE(s.sentryDirectoryIssue);
    EXPECT_FALSE(s.workspaceSync);
    EXPECT_EQ(s.activeState, QStringLiteral("idle"));
    EXPECT_EQ(s.workbenchTab, RemoteWorkbenchTab(QStringLiteral("git"), std::nullopt));
    ASSERT_EQ(s.terminalPhases.size(), 3);
    EXPECT_EQ(s.terminalPhases[0], (RemoteTerminalPhase{unknown.id, QStringLiteral("stopped"), std::nullopt, std::nullopt}));
    EXPECT_EQ(s.terminalPhases[1], (RemoteTerminalPhase{exited.id, QStringLiteral("exited"), 0, std::nullopt}));
    EXPECT_EQ(s.terminalPhases[2], (RemoteTerminalPhase{failed.id, QStringLiteral("failed"), std::nullopt, QStringLiteral("No shell.")}));
    ASSERT_EQ(s.selectedTerminals.size(), 2);
    EXPECT_EQ(s.selectedTerminals[0].projectID, early);
    ASSERT_EQ(s.claudeSetups.size(), 2);
    EXPECT_EQ(s.claudeSetups[0].projectID, early);
    const nlohmann::json json = nlohmann::json(s);
    EXPECT_EQ(json["sentryAccounts"], nlohmann::json::array());
    EXPECT_FALSE(json.contains("selectedProjectID") || json.contains("content") || json.contains("workspaceSync"));
    EXPECT_EQ(json["terminalPhases"][1]["code"], 0);
    EXPECT_FALSE(json["terminalPhases"][0].contains("code") || json["terminalPhases"][0].contains("message"));
}
