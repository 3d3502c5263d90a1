/*
 * Checks what a host sends to a mirror: that a snapshot of its models survives encoding and
 * decoding, that differences are named by domain, that revisions decide between applying a patch
 * and a resync, and that two ways of writing and reading a message agree. The tests share
 * fullSnapshot and bareSnapshot, one state with optional fields filled or emptied, and
 * throughTheWire, which encodes and decodes a snapshot. Tab ids are random, so snapshots built by
 * separate calls differ and comparisons work on copies of one. The capture tests build models over
 * temporary folders and check the fields that come out.
 */
#include "OrvaneHarnessCore/Content/ContentVaultJson.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Remote/RemoteRevisionTracker.h"
#include "OrvanePresentation/Remote/RemoteWireJson.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "Platform/JsonWriter.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "OrvanePresentation/RunsModelFixture.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

namespace orvane {
// A failed row comparison shows the row.
void PrintTo(const RemoteRunSummary &row, std::ostream *out)
{
    *out << "{" << row.id.toStdString() << ", project \"" << row.projectName.toStdString() << "\", label \"" << row.label.toStdString()
         << "\", state \"" << row.state.toStdString() << "\", " << row.createdAt.value_or(QStringLiteral("(none)")).toStdString() << "}";
}
} // namespace orvane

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
    // One project id is used for the row, the selection, the tab, the content and the sync state,
    // so the snapshot describes a single consistent host.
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
                                     QStringLiteral("2026-12-16T10:00:00Z"), QStringLiteral("2026-12-16T10:01:05Z"), -9, QStringLiteral("stopped"), 9,
                                     QStringLiteral("My Mac"), QStringLiteral("Debug")}};
    s.workbenchOpen = true;
    // Built once, because its random id has to match in the workbench tab, the tab list, the
    // selection and the phase.
    const ProjectTerminal tab = snapshotTab(project, QStringLiteral("Shell"));
    s.workbenchTab = RemoteWorkbenchTab(QStringLiteral("terminal"), tab.id);
    s.terminals = {tab};
    s.selectedTerminals = {RemoteTerminalSelection{project, tab.id}};
    s.terminalPhases = {RemoteTerminalPhase{tab.id, QStringLiteral("exited"), 3, std::nullopt}};
    s.claudeSetups = {RemoteClaudeSetup{project, ClaudeProjectSetup{true, QStringLiteral("Work"), QStringLiteral("/home/u/.claude-work")}}};
    ProjectContent content = ProjectContent::make(project, QStringLiteral("App"), QStringLiteral("/work/App/App.xcodeproj"));
    // The content goes through its own JSON once before it is stored. Any rounding by the text
    // form has happened by then, and a later round trip can be compared for equality.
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
    // Starts from a full snapshot and empties fields, so a new required field needs a value in
    // fullSnapshot alone, while a new optional one has to be reset here too.
    RemoteWorkspaceSnapshot s = fullSnapshot();
    s.selectedProjectID.reset();
    s.targetID.reset();
    s.schemeID.reset();
    s.destinationID.reset();
    s.inspection.reset();
    s.recentRuns[0].createdAt.reset();
    s.recentRuns[0].exitSignal.reset();
    s.recentRuns[0].deviceName.reset();
    s.recentRuns[0].configuration.reset();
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
    // Encodes to bytes and decodes them again. The result is dereferenced without a check, so the
    // bytes must hold a snapshot; text that does not read makes decode throw.
    RemoteMessage message(RemoteMessage::Kind::snapshot);
    message.snapshot = snapshot;
    return *RemoteMessage::decode(message.encoded()).snapshot;
}

} // namespace

TEST(RemoteWorkspaceSnapshot, RoundTripsWithOptionalsAbsentAndPresent)
{
    // Each snapshot is built once and compared with its own copy from the wire, which keeps the
    // random tab ids equal on both sides.
    for (const RemoteWorkspaceSnapshot &s : {fullSnapshot(), bareSnapshot()}) EXPECT_EQ(throughTheWire(s), s);
    const nlohmann::json bare = nlohmann::json(bareSnapshot());
    for (const char *absent : {"selectedProjectID", "targetID", "schemeID", "destinationID", "inspection", "content", "activeSessionID",
                               "runMessage", "derivedDataPath", "sentryDirectoryIssue", "workspaceSync"})
        EXPECT_FALSE(bare.contains(absent)) << absent;
    EXPECT_FALSE(bare["workbenchTab"].contains("terminalID"));
    EXPECT_FALSE(bare["terminalPhases"][0].contains("code"));
    EXPECT_EQ(nlohmann::json(fullSnapshot())["terminalPhases"][0]["code"], 3);
    // A host that predates the signal sends none, and its runs still read.
    EXPECT_FALSE(bare["recentRuns"][0].contains("exitSignal"));
    EXPECT_EQ(nlohmann::json(fullSnapshot())["recentRuns"][0]["exitSignal"], 9);
    EXPECT_FALSE(bare["recentRuns"][0].contains("deviceName"));
    EXPECT_EQ(nlohmann::json(fullSnapshot())["recentRuns"][0]["deviceName"], "My Mac");
    EXPECT_FALSE(bare["recentRuns"][0].contains("configuration"));
    EXPECT_EQ(nlohmann::json(fullSnapshot())["recentRuns"][0]["configuration"], "Debug");
    // The full object has 34 top-level keys and the eleven listed above are missing, which leaves
    // 23. Keys inside rows do not count. A field added to the snapshot changes the 34, and an
    // optional one belongs in the list too and raises the 11.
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
    // An unknown key is passed over, while a missing required key or a wrong type fails the whole
    // message. The code is read as a signed 32-bit number: 2147483648 is one above its largest
    // value and is refused, and -2147483648 is its smallest and is accepted.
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
        // The envelope is put together by hand, since the encoder takes a typed snapshot and could
        // not produce these broken ones.
        nlohmann::json message = {{"v", 1}, {"kind", "snapshot"}, {"snapshot", edited}};
        bool reads = true;
        try {
            // Just RemoteDecodingError counts as a refusal. A JSON library exception that came
            // through untranslated would not be caught here and would fail the test.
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
    // Revision and computer name belong to no domain, so a change to them alone gives an empty
    // list. Loading flags go with what they describe: loadingProject with selection,
    // refreshingDevices with destinations, startingRun with runs.
    const std::vector<Case> cases = {
        {"nothing", [](RemoteWorkspaceSnapshot &) {}, {}},
        {"revision and name", [](RemoteWorkspaceSnapshot &s) { s.revision = 99; s.computerName = QStringLiteral("Other"); }, {}},
        {"loadingProject", [](RemoteWorkspaceSnapshot &s) { s.loadingProject = false; }, {QStringLiteral("selection")}},
        {"refreshingDevices", [](RemoteWorkspaceSnapshot &s) { s.refreshingDevices = false; }, {QStringLiteral("destinations")}},
        {"startingRun", [](RemoteWorkspaceSnapshot &s) { s.startingRun = false; }, {QStringLiteral("runs")}},
        {"storageRootPath", [](RemoteWorkspaceSnapshot &s) { s.storageRootPath = QStringLiteral("/x"); }, {QStringLiteral("settings")}},
        {"sync and projects",
         [](RemoteWorkspaceSnapshot &s) {
             // Settings is touched first and projects second, yet the answer lists projects first:
             // the order is that of the domains and not of the changes.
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
    // Taken once and copied for each case. A second call to fullSnapshot would bring a new tab id
    // and report terminals as changed in every case.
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
    // Nothing is added or removed, but the tabs are compared as a list, so a change of order has
    // to be sent.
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
    // Steps run in order on one tracker that starts at the given revision. Each names the kind,
    // the revision sent, the step expected and the revision the tracker must hold afterwards.
    struct Case {
        std::uint64_t start;
        std::vector<std::tuple<Kind, std::optional<std::uint64_t>, Step, std::uint64_t>> steps;
    };
    // At the largest value, adding one would wrap to 0. The last case has patch 0 arrive there and
    // expects a resync, so the successor test must not rely on plain unsigned addition.
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    // A patch applies when its revision is exactly one above the tracker's. From 5, patch 6
    // applies; 8 leaves a gap, so it asks for a resync and the tracker stays at 6, which is why 7
    // then still applies. A repeated or missing revision also asks for a resync. A snapshot sets
    // the revision even backwards, from 9 to 3, but without a revision it is ignored, as are the
    // ping and result shown.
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
    // Declared first and therefore destroyed last, so the folder outlives the three models that
    // are given paths inside it.
    QTemporaryDir root;
    OrvaneAppModel app(QUrl::fromLocalFile(root.filePath(QStringLiteral("data/"))), {}, AppServices::live());
    auto terminals = AppTerminals::remoteWindowModel(QUrl::fromLocalFile(root.filePath(QStringLiteral("terminals"))));
    AppProjectContent content(QUrl::fromLocalFile(root.filePath(QStringLiteral("content"))), ContentKeyStore::inMemory());
    // Given to the terminals with the later id first, so finding the earlier one first in the
    // capture shows that rows are ordered by project id and not by arrival.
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
                                                                         WorkbenchSelection::git(), nullptr, std::nullopt);
    EXPECT_EQ(s.revision, 3u);
    // No project is selected, so no content goes along, although a content model is passed in; the
    // null Sentry model gives an empty account list and no issue.
    EXPECT_FALSE(s.selectedProjectID);
    EXPECT_FALSE(s.content);
    EXPECT_TRUE(s.sentryAccounts.isEmpty());
    EXPECT_FALSE(s.sentryDirectoryIssue);
    EXPECT_FALSE(s.workspaceSync);
    EXPECT_EQ(s.activeState, QStringLiteral("idle"));
    EXPECT_EQ(s.workbenchTab, RemoteWorkbenchTab(QStringLiteral("git"), std::nullopt));
    // One phase for each tab, in tab order. A tab without a recorded phase is sent as stopped, so
    // the mirror gets a row for it as well.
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
    // Exit code 0 is a real value and must be written; testing the number for truth instead of the
    // optional for presence would drop it and make it look like a tab with no code.
    EXPECT_EQ(json["terminalPhases"][1]["code"], 0);
    EXPECT_FALSE(json["terminalPhases"][0].contains("code") || json["terminalPhases"][0].contains("message"));
}

TEST(RemoteWorkspaceSnapshot, CapturesTheSentryAccountsAndTheSyncStatusGiven)
{
    QTemporaryDir root;
    OrvaneAppModel app(QUrl::fromLocalFile(root.filePath(QStringLiteral("data/"))), {}, AppServices::live());
    auto terminals = AppTerminals::remoteWindowModel(QUrl::fromLocalFile(root.filePath(QStringLiteral("terminals"))));
    AppProjectContent content(QUrl::fromLocalFile(root.filePath(QStringLiteral("content"))), ContentKeyStore::inMemory());
    const std::unique_ptr<AppSentry> sentry = AppSentry::remoteMirror(QUrl::fromLocalFile(root.filePath(QStringLiteral("sentry"))));
    const QList<RemoteSentryAccount> accounts = {
        RemoteSentryAccount{QStringLiteral("c1"), QStringLiteral("ada@example.test"), QStringLiteral("Ada"), {QStringLiteral("Acme")}},
        RemoteSentryAccount{QStringLiteral("c2"), QStringLiteral("bo@example.test"), std::nullopt, {}}};
    sentry->applyRemoteAccounts(accounts, QStringLiteral("Acme: down"));
    const RemoteSharedWorkspaceState sync = fullSnapshot().workspaceSync.value();
    // The accounts and their issue are read from the Sentry model passed in, whereas the sync
    // state is handed over ready-made and goes into the snapshot unchanged.
    const RemoteWorkspaceSnapshot s = RemoteWorkspaceSnapshot::capturing(1, QStringLiteral("Studio"), app, *terminals, content, true,
                                                                         WorkbenchSelection::git(), sentry.get(), sync);
    EXPECT_EQ(s.sentryAccounts, sentry->remoteAccounts());
    EXPECT_EQ(s.sentryAccounts.size(), 2);
    EXPECT_EQ(s.sentryDirectoryIssue, std::optional<QString>(QStringLiteral("Acme: down")));
    EXPECT_EQ(s.workspaceSync, std::optional(sync));
}

TEST(RemoteRunSummary, MapsEachRecentRun)
{
    struct Case {
        const char *name;
        std::optional<QString> container;
        std::optional<QString> targetName;
        std::optional<QString> deviceName;
        std::optional<QString> status;
        RemoteRunSummary row;
    };
    const QString at = QStringLiteral("2026-12-16T10:00:00Z");
    const auto text = [](const char *value) { return std::optional<QString>(QString::fromUtf8(value)); };
    const auto row = [&at](const char *project, const char *label, const char *state) {
        return RemoteRunSummary{QStringLiteral("run-1"), QString::fromUtf8(project), QString::fromUtf8(label), QString::fromUtf8(state), at};
    };
    // The project name is the last path part without its final extension: /w/My.App.v2.xcodeproj
    // gives My.App.v2, a closing slash is passed over, and .hidden is kept whole because its dot
    // comes first. The label is the target if there is one, else the device, else empty. Presence
    // decides and not length, so an empty target gives an empty label even beside iPhone.
    const std::vector<Case> cases = {
        {"everything", text("/work/App/App.xcodeproj"), text("App"), text("iPhone"), text("exited"), row("App", "App", "exited")},
        {"no target: the device", text("/work/App/App.xcodeproj"), std::nullopt, text("iPhone"), text("running"), row("App", "iPhone", "running")},
        {"an empty target still wins", text("/work/App/App.xcodeproj"), text(""), text("iPhone"), text("running"), row("App", "", "running")},
        {"neither target nor device", text("/w/App.xcworkspace"), std::nullopt, std::nullopt, std::nullopt, row("App", "", "")},
        {"no container", std::nullopt, text("App"), std::nullopt, text("failed"), row("", "App", "failed")},
        {"dots in the name", text("/w/My.App.v2.xcodeproj"), text("T"), std::nullopt, text("s"), row("My.App.v2", "T", "s")},
        {"a trailing slash", text("/w/App.xcodeproj/"), text("T"), std::nullopt, text("s"), row("App", "T", "s")},
        {"a name that starts with a dot", text("/w/.hidden"), text("T"), std::nullopt, text("s"), row(".hidden", "T", "s")},
        {"no extension", text("/w/Package"), text("T"), std::nullopt, text("s"), row("Package", "T", "s")},
    };
    for (const Case &c : cases) {
        ConsoleSessionSummary run;
        run.id = QStringLiteral("run-1");
        run.createdAt = at;
        run.container = c.container;
        run.targetName = c.targetName;
        run.deviceName = c.deviceName;
        run.status = c.status;
        // Would turn up in the label and fail the comparison if the scheme were used as a
        // fallback.
        run.scheme = QStringLiteral("ignored");
        run.configuration = c.status ? std::optional(QStringLiteral("Release")) : std::nullopt;
        // Where it ran and how it was built go along as recorded, beside the label.
        RemoteRunSummary expected = c.row;
        expected.deviceName = c.deviceName;
        expected.configuration = run.configuration;
        EXPECT_EQ(RemoteRunSummary::of(run), expected) << c.name;
    }
    ConsoleSessionSummary finished;
    finished.id = QStringLiteral("run-3");
    finished.status = QStringLiteral("exited");
    finished.createdAt = at;
    finished.finishedAt = QStringLiteral("2026-12-16T10:00:09Z");
    // The exit code and outcome are fields of the row but sit in this JSON text in the summary, so
    // the mapping has to parse it. The scheme in it is left out of the row.
    finished.metadataJSON = QStringLiteral(R"({"exitCode":3,"outcome":"exited","scheme":"App"})");
    EXPECT_EQ(RemoteRunSummary::of(finished), (RemoteRunSummary{QStringLiteral("run-3"), QString(), QString(), QStringLiteral("exited"), at,
                                                                QStringLiteral("2026-12-16T10:00:09Z"), 3, QStringLiteral("exited")}));
    ConsoleSessionSummary killed = finished;
    killed.metadataJSON = QStringLiteral(R"({"exitCode":9,"exitSignal":9,"outcome":"exited"})");
    EXPECT_EQ(RemoteRunSummary::of(killed).exitSignal, std::optional<qint64>(9)) << "the signal travels with the run";
    // With nothing but an id, absent texts become empty strings, while the date stays absent,
    // which lets a reader tell no date from an empty one.
    ConsoleSessionSummary undated;
    undated.id = QStringLiteral("run-2");
    EXPECT_EQ(RemoteRunSummary::of(undated), (RemoteRunSummary{QStringLiteral("run-2"), QString(), QString(), QString(), std::nullopt}));
}

namespace {

// A host with the Sample project open and selected, ready to Build and Run on scripted sessions.
class RemoteSnapshotOfAHostTest : public runs_fixture::RunsModelTest {
protected:
    std::unique_ptr<OrvaneAppModel> hostModel()
    {
        // The session factory is replaced before the services are moved into the model, which then
        // starts its runs on scripted sessions.
        AppServices services = liveServices();
        services.makeRunSession = m_runs.factory();
        return openedModel(std::move(services));
    }

    runs_fixture::ScriptedRuns m_runs;
};

} // namespace

TEST_F(RemoteSnapshotOfAHostTest, SendsContentOnlyWithNotesOrListsAndThePausedRunState)
{
    auto app = hostModel();
    ASSERT_TRUE(app->selectedProjectID());
    const QUuid project = *app->selectedProjectID();
    auto terminals = AppTerminals::remoteWindowModel(QUrl::fromLocalFile(m_temp.filePath(QStringLiteral("terminals"))));
    AppProjectContent content(QUrl::fromLocalFile(m_temp.filePath(QStringLiteral("content"))), ContentKeyStore::inMemory());
    const auto capture = [&] {
        return RemoteWorkspaceSnapshot::capturing(4, QStringLiteral("Studio"), *app, *terminals, content, false, WorkbenchSelection::git(),
                                                  nullptr, std::nullopt);
    };

    // No content at all, then content without notes or lists, then a note: only the note is sent.
    struct Step {
        const char *name;
        std::function<void()> change;
        bool sent;
    };
    // Steps build on one another and must stay in this order. Content that exists but holds no
    // notes or lists is treated like no content, so making an entry for a project sends nothing by
    // itself.
    const std::vector<Step> steps = {
        {"no content", [] {}, false},
        {"empty content",
         [&] {
             testing_support::waitFor(content.load());
             content.ensureContent(*app->selectedProject());
             ASSERT_TRUE(content.content(project));
         },
         false},
        {"a note", [&] { content.addNote(project, QStringLiteral("Plan"), QStringLiteral("Ship it"), nullptr); }, true},
    };
    for (const Step &step : steps) {
        step.change();
        const RemoteWorkspaceSnapshot s = capture();
        EXPECT_EQ(s.selectedProjectID, std::optional(project)) << step.name;
        EXPECT_EQ(bool(s.content), step.sent) << step.name;
        const nlohmann::json json = nlohmann::json(s);
        EXPECT_EQ(json.value("selectedProjectID", std::string()), catalogIdText(project).toStdString()) << step.name;
        EXPECT_EQ(json.contains("content"), step.sent) << step.name;
    }
    EXPECT_EQ(capture().content->notes.size(), 1);

    // The script has to be queued before the run starts, because the session that plays it is made
    // during the start.
    m_runs.queue(runs_fixture::ScriptedRun::Script::ending(runs_fixture::ScriptedRun::StopEnds::exited));
    app->buildAndRun();
    // The start has to end before the sessions made are looked at; then back() is the session of
    // this run, and the state it reports is polled for in the model.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !app->startingRun(); }));
    ASSERT_FALSE(m_runs.made().empty());
    m_runs.made().back()->report(AppRunState::paused);
    ASSERT_TRUE(testing_support::spinUntil([&] { return app->activeState() == AppRunState::paused; }));
    const nlohmann::json paused = nlohmann::json(capture());
    EXPECT_EQ(paused["activeState"], "paused");
    EXPECT_EQ(throughTheWire(capture()).activeState, QStringLiteral("paused"));

    // Content and model are shut down before the locals are destroyed, while the fixture's folder
    // and scripted sessions still exist.
    testing_support::waitFor(content.shutdown());
    quit(*app);
}

namespace {

// Text a writer must escape or convert: quotes, backslashes, slashes, controls, non-ASCII and astral characters.
const QString awkwardText = QStringLiteral("Ünïcode \"q\" back\\slash a/b\n\t\x01\x7F \u2028 日本 😀");

// The rich snapshot with awkward texts in every streamed row and Base64 data and dates in its content.
RemoteWorkspaceSnapshot awkwardSnapshot()
{
    RemoteWorkspaceSnapshot s = fullSnapshot();
    s.computerName = awkwardText;
    s.projects.append(RemoteProjectRow{QUuid::createUuid(), awkwardText, QStringLiteral("/work/") + awkwardText, CatalogSelection{}});
    // An absent text and an empty one sit side by side in the selection, as they have to be
    // written differently: one without a key, one as an empty string.
    s.projects.append(RemoteProjectRow{QUuid::createUuid(), QString(), QString(), CatalogSelection{std::nullopt, awkwardText, std::nullopt, QString()}});
    s.recentRuns.append(RemoteRunSummary{awkwardText, QString(), QStringLiteral("a/b"), QStringLiteral("failed"), std::nullopt});
    // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
    // int, so its negation would have a wider type.
    s.terminalPhases.append(RemoteTerminalPhase{QUuid::createUuid(), QStringLiteral("failed"), -2147483647 - 1, awkwardText});
    s.selectedTerminals.append(RemoteTerminalSelection{QUuid::createUuid(), QUuid::createUuid()});
    s.sentryAccounts.append(RemoteSentryAccount{awkwardText, QString(), std::nullopt, {}});
    ProjectTerminal agent = snapshotTab(s.projects[0].id, awkwardText);
    agent.profile.arguments = {awkwardText, QString()};
    agent.directory = QUrl::fromLocalFile(QStringLiteral("/work/") + awkwardText + QStringLiteral("/"));
    agent.conversation = TerminalConversation(TerminalAgent::claude, QStringLiteral("c/1"), QUrl::fromLocalFile(QStringLiteral("/work/a b/")));
    agent.restoreOnLaunch = false;
    agent.claudeSetup = ClaudeLaunchSetup{QStringLiteral("Work"), QStringLiteral("/home/u/.claude work")};
    s.terminals.append(agent);
    ProjectNote note = ProjectNote::make(awkwardText, awkwardText);
    // The length is given because the data contains a zero byte; without it the array would end
    // there, after 7 of its 12 bytes.
    note.richText = QByteArray("{\\rtf1 \x00\xff/+}", 12);
    note.modified = ContentDate{-1.5};
    s.content->notes.append(note);
    // The largest unsigned 64-bit value, which a signed integer or a double on the way would
    // change.
    s.revision = 18'446'744'073'709'551'615ULL;
    return s;
}

// One message of each kind with the fields its kind sends, and one with every field.
std::vector<RemoteMessage> messagesOfEveryKind()
{
    std::vector<RemoteMessage> messages;
    // The kinds run from 0 to pong without gaps, so a kind is also the index of its message here.
    // A kind added after pong would be left out of the loop.
    for (int kind = 0; kind <= int(RemoteMessage::Kind::pong); ++kind) messages.emplace_back(RemoteMessage::Kind(kind));
    messages[size_t(RemoteMessage::Kind::hello)].computerName = awkwardText;
    RemoteMessage &welcome = messages[size_t(RemoteMessage::Kind::welcome)];
    welcome.computerName = QStringLiteral("Studio");
    welcome.model = QString();
    welcome.osVersion = QStringLiteral("Linux 6.1");
    messages[size_t(RemoteMessage::Kind::denied)].reason = QStringLiteral("unsupportedVersion");
    messages[size_t(RemoteMessage::Kind::denied)].message = awkwardText;
    messages[size_t(RemoteMessage::Kind::snapshot)].snapshot = awkwardSnapshot();
    RemoteMessage &patch = messages[size_t(RemoteMessage::Kind::patch)];
    patch.revision = 0;
    patch.domains = QStringList{QStringLiteral("selection"), QStringLiteral("runs")};
    patch.snapshot = bareSnapshot();
    RemoteMessage &action = messages[size_t(RemoteMessage::Kind::action)];
    action.id = QStringLiteral("A/1");
    action.name = QStringLiteral("saveContent");
    // The order of these keys depends on the encoding. The map sorts by UTF-16 units, which puts
    // the emoji (D83D first) before FF21; by UTF-8 bytes it comes after, F0 against EF. The
    // streamed writer must give the keys in the document's order, whichever that is.
    action.arguments = QMap<QString, QString>{{QStringLiteral("\uFF21"), awkwardText}, {QStringLiteral("😀"), QString()}, {QStringLiteral("b"), QStringLiteral("1")}};
    RemoteActionBody body;
    body.projectID = QUuid::createUuid();
    body.value = awkwardText;
    body.content = awkwardSnapshot().content;
    body.terminal = RemoteTerminalRequest{QUuid::createUuid(), std::nullopt, TerminalProfile::shell(), awkwardText, false, std::nullopt};
    body.tab = QUuid::createUuid();
    body.columns = -1;
    body.rows = 40;
    body.enabled = true;
    action.body = body;
    RemoteMessage &result = messages[size_t(RemoteMessage::Kind::result)];
    result.id = QStringLiteral("A/1");
    result.gitResult = RemoteGitResult{QUuid::createUuid(), QStringLiteral("diff"), std::nullopt, awkwardText, std::nullopt, false, QStringLiteral("d")};
    result.listing = RemoteDirectoryListing{awkwardText, std::nullopt, {RemoteDirectoryEntry{awkwardText, QStringLiteral("/a/b"), false}}, awkwardText, false};
    result.installations = QList<AgentInstallation>{AgentInstallation{TerminalProfile::shell(), awkwardText, std::nullopt, true}};
    result.artifact = RemoteArtifactResult{QStringLiteral("s"), QStringLiteral("copyText"), std::nullopt, awkwardText, {awkwardText}, QString()};
    messages[size_t(RemoteMessage::Kind::error)].id = QStringLiteral("A/1");
    messages[size_t(RemoteMessage::Kind::error)].message = awkwardText;
    messages[size_t(RemoteMessage::Kind::subscribeTerminal)].tab = QUuid::createUuid();
    messages[size_t(RemoteMessage::Kind::unsubscribeTerminal)].tab = QUuid::createUuid();
    messages[size_t(RemoteMessage::Kind::detach)].reason = QStringLiteral("revoke");

    // Starts as a copy of the action, so id, name, arguments and body are set already. Below,
    // empty texts and empty lists stand beside filled ones, because an optional list that is
    // present but empty must not be dropped.
    RemoteMessage every = action;
    every.computerName = awkwardText;
    every.model = awkwardText;
    every.osVersion = QString();
    every.reason = awkwardText;
    every.message = QString();
    every.revision = 42;
    every.domains = QStringList{};
    every.tab = QUuid::createUuid();
    every.snapshot = awkwardSnapshot();
    every.gitResult = result.gitResult;
    every.listing = result.listing;
    every.installations = QList<AgentInstallation>{};
    every.artifact = result.artifact;
    // Appending can move the vector's elements, after which the references taken above would
    // dangle, so it comes last.
    messages.push_back(every);
    return messages;
}

} // namespace

TEST(RemoteMessage, StreamedTextIsTheDocumentsTextByteForByte)
{
    for (const RemoteMessage &m : messagesOfEveryKind()) {
        const QByteArray text = m.encoded();
        // The streamed encoder and the document built in memory are two routes to the same text.
        // Order of keys, escapes and number format all have to match, so a field added to one must
        // be added to the other too.
        EXPECT_EQ(text, platform::writeJson(remotewire::messageJson(m))) << RemoteMessage::kindName(m.kind).toStdString();

        QString streamedKind, documentKind;
        // An empty result would mean that the streaming reader did not take the text, so the
        // assertion below also proves that it handles these messages without help from the
        // document reader.
        std::optional<RemoteMessage> streamed = remotewire::readMessageText(text, streamedKind);
        RemoteMessage document = remotewire::readMessageDocument(text, documentKind);
        ASSERT_TRUE(streamed.has_value()) << RemoteMessage::kindName(m.kind).toStdString();
        EXPECT_EQ(streamedKind, RemoteMessage::kindName(m.kind));
        EXPECT_EQ(documentKind, streamedKind);
        // Both readers hand the kind back as a name beside the message, so it is set by hand
        // before the messages are compared whole.
        streamed->kind = document.kind = m.kind;
        EXPECT_EQ(*streamed, m) << RemoteMessage::kindName(m.kind).toStdString();
        EXPECT_EQ(*streamed, document);
    }

    // A lone surrogate is written as the document writes it.
    RemoteMessage broken(RemoteMessage::Kind::error);
    // Followed by a letter, the surrogate has no partner and no valid UTF-8 form, so just the
    // bytes written are compared and nothing is read back.
    broken.message = QString(QChar(0xD800)) + awkwardText;
    EXPECT_EQ(broken.encoded(), platform::writeJson(remotewire::messageJson(broken)));
}
