// Activity marks, Claude setups, discovery, saved sessions and remote control of the terminals model.
#include "TerminalsFixture.h"

#include "OrvaneHarnessCore/Terminals/AgentSessionCatalog.h"

#include <QtTest/QSignalSpy>

using namespace orvane;
using testing_support::harnessErrorText;
using namespace terminalsmodel;

namespace {

class TerminalsMarks : public TerminalsModelTest {
protected:
    // Call it after makeModel, since it needs a model. From then on the model puts its operations
    // on the link and leaves the local services alone.
    void controlled()
    {
        model->remoteLink = std::make_shared<RemoteWorkspaceLink>();
        model->remoteLink->controlling = true;
    }
};

} // namespace

// Follows two tabs through working, blocked and bell marks while the viewed tab changes. A mark on
// an unknown id is dropped without a signal.
TEST_F(TerminalsMarks, MarksNeedAnExistingTabAndShownTabsNeedNoAttention)
{
    makeModel();
    // openTab returns an optional, which is empty while the window controls another; here it runs
    // locally, so it holds the new tab's id.
    const QUuid a = *model->openTab(shellProfile(), app, std::nullopt, std::nullopt);
    const QUuid b = *model->openTab(shellProfile(), app, std::nullopt, std::nullopt);
    const QUuid unknown = QUuid::createUuid();
    int changes = 0;
    QObject counting;
    // The three signals share one member pointer type, which lets a single braced list drive the
    // loop. `counting` is the context object: it is declared after `changes`, so the connections
    // end before the counter does.
    for (auto signal : {&AppTerminals::workingChanged, &AppTerminals::blockedChanged, &AppTerminals::bellsChanged})
        QObject::connect(model.get(), signal, &counting, [&] { ++changes; });
    model->setWorking(unknown, true);
    model->setWorking(unknown, false);
    model->setBlocked(unknown, true);
    model->ringBell(unknown);
    EXPECT_EQ(changes, 0);

    model->view(a);
    model->ringBell(a);
    EXPECT_FALSE(model->bells().contains(a)) << "a viewed tab's bell leaves no mark";
    model->ringBell(b);
    // A second ring adds nothing: the tab is listed once below.
    model->ringBell(b);
    EXPECT_EQ(model->attentionTabs(app.id), QList<ProjectTerminal>{tab(b)});
    // The mark is stored although the tab is on view; viewing b then brings it up with no second
    // setBlocked.
    model->setBlocked(a, true);
    EXPECT_FALSE(model->needsAttention(a)) << "a shown blocked tab";
    model->view(b);
    EXPECT_TRUE(model->needsAttention(a));
    // Viewing b cleared its bell.
    EXPECT_FALSE(model->bells().contains(b));
    model->setWorking(b, true);
    EXPECT_EQ(model->workingTabs(app.id), QList<ProjectTerminal>{tab(b)});
    // Work in progress alone asks for no attention.
    EXPECT_FALSE(model->needsAttention(b));

    // The tab a remote controller views counts as shown too, although this window shows b. Once
    // the controller looks at none, the blocked mark counts again.
    model->setControllerViewedTab(a);
    EXPECT_FALSE(model->needsAttention(a));
    model->setControllerViewedTab(std::nullopt);
    EXPECT_TRUE(model->needsAttention(a));
}

// Before restoreTabs the two ways to change a setup differ: setting one throws, while merging a
// shared one is dropped silently.
TEST_F(TerminalsMarks, SetupsAreUnavailableBeforeTheRestore)
{
    makeModel(false);
    EXPECT_EQ(harnessErrorText([&] { model->setClaudeSetup(ClaudeProjectSetup{false, "Work", ""}, app.id); }),
              QStringLiteral("Project terminal settings are unavailable."));
    model->mergeSharedClaudeSetup(SharedClaudeSetup{true, "Work"}, app.id);
    EXPECT_TRUE(model->claudeSetups().isEmpty());
    model->restoreTabs();
    // The default unchanged writes nothing; a trailing space is trimmed.
    model->setClaudeSetup(ClaudeProjectSetup{false, "Work", ""}, app.id);
    // Shows also that the restore itself wrote no file.
    EXPECT_FALSE(QFile::exists(filePath()));
    model->setClaudeSetup(ClaudeProjectSetup{true, "Home ", "/tmp/claude"}, app.id);
    EXPECT_EQ(model->claudeSetup(app.id), (ClaudeProjectSetup{true, "Home", "/tmp/claude"}));
    // The setup's name joins the title of the agent it configures; the other agent's title,
    // checked next, stays plain.
    EXPECT_EQ(model->title(claudeProfile(), app.id), QStringLiteral("Claude · Home"));
    EXPECT_EQ(model->title(codexProfile(), app.id), QStringLiteral("Codex"));
    // An empty name is refused with the same message as one that is too long.
    EXPECT_EQ(harnessErrorText([&] { model->setClaudeSetup(ClaudeProjectSetup{true, "", "/tmp"}, app.id); }),
              QStringLiteral("Enter a setup name with at most 80 characters."));
}

// A shared setup carries the switch and the name but no folder. The merge keeps the current folder
// if the name is unchanged; otherwise it takes the folder from the other projects' setups,
// provided exactly one folder goes by that name.
TEST_F(TerminalsMarks, SharedSetupsMergeTheFolderByName)
{
    makeModel();
    const QUuid one = QUuid::createUuid(), two = QUuid::createUuid(), three = QUuid::createUuid();
    model->setClaudeSetup(ClaudeProjectSetup{true, "Team", "/claude/team"}, one);
    // Two projects use "Split" with different folders, so the name alone does not settle which is
    // meant and the merge leaves the folder empty.
    model->setClaudeSetup(ClaudeProjectSetup{true, "Split", "/claude/split-a"}, two);
    model->setClaudeSetup(ClaudeProjectSetup{true, "Split", "/claude/split-b"}, three);
    model->setClaudeSetup(ClaudeProjectSetup{true, "Mine", "/claude/mine"}, app.id);
    struct Case {
        const char *name;
        SharedClaudeSetup shared;
        ClaudeProjectSetup merged;
    };
    const std::vector<Case> cases{
        {"a new name takes the one folder of that name", {true, "Team"}, {true, "Team", "/claude/team"}},
        {"two folders give none", {true, "Split"}, {true, "Split", ""}},
        {"an unknown name gives none", {true, "Nobody"}, {true, "Nobody", ""}},
        {"the current name keeps its folder, also when turned off", {false, "Nobody"}, {false, "Nobody", ""}},
    };
    // The cases run in order on one project and build on each other: the last finds "Nobody" as
    // the current name because the third put it there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->mergeSharedClaudeSetup(c.shared, app.id);
        EXPECT_EQ(model->claudeSetup(app.id), c.merged);
    }
    // Set anew because the cases have replaced it. Merging {false, "Mine"} then changes the switch
    // alone, and "/claude/mine" stays.
    model->setClaudeSetup(ClaudeProjectSetup{true, "Mine", "/claude/mine"}, app.id);
    model->mergeSharedClaudeSetup(SharedClaudeSetup{false, "Mine"}, app.id);
    EXPECT_EQ(model->claudeSetup(app.id), (ClaudeProjectSetup{false, "Mine", "/claude/mine"}));
    // Saved as it stands.
    const QMap<QUuid, ClaudeProjectSetup> setups = model->claudeSetups();
    // The first model has to finish before the second reads the same folder.
    testing_support::waitFor(model->shutdown());
    makeModel();
    EXPECT_EQ(model->claudeSetups(), setups);
}

// The file is removed after a selection, so its return shows a write. Selecting the current tab
// again or an unknown id must not bring it back; selecting b must.
TEST_F(TerminalsMarks, SelectionSavesOnlyAChange)
{
    makeModel();
    const QUuid a = *model->openTab(shellProfile(), app, std::nullopt, std::nullopt);
    const QUuid b = *model->openTab(shellProfile(), app, std::nullopt, std::nullopt);
    model->select(a);
    EXPECT_EQ(model->selected().value(app.id), a);
    QFile::remove(filePath());
    model->select(a);
    model->select(QUuid::createUuid());
    EXPECT_FALSE(QFile::exists(filePath()));
    model->select(b);
    EXPECT_TRUE(QFile::exists(filePath()));
}

// Runs one discovery that succeeds and one that throws, and checks what the model keeps of each.
TEST_F(TerminalsMarks, DiscoveryPublishesItsResultOrItsFailure)
{
    makeModel();
    host->installations = {AgentInstallation{codexProfile(), QStringLiteral("1.0"), std::nullopt, true}};
    model->refreshInstallations();
    // True as soon as the call returns, before the event loop has run, so a view can show progress
    // at once.
    EXPECT_TRUE(model->discovering());
    // Asked again while the first still runs: no second discovery starts, as the count of 1 below
    // shows.
    model->refreshInstallations();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model->discovering(); }));
    EXPECT_EQ(host->discoveries, 1);
    EXPECT_EQ(model->installations(), host->installations);
    host->discoverFailure = QStringLiteral("The search path cannot be read.");
    model->refreshInstallations();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model->discovering(); }));
    // The thrown message becomes the model's issue, while the list from the earlier success stays
    // in place.
    EXPECT_EQ(model->issue(), host->discoverFailure);
    EXPECT_EQ(model->installations(), host->installations);
}

// Runs twice with different cache lifetimes. The first question finds nothing loaded and starts a
// read; later ones get the answer, and an outdated answer is still handed out while a new read
// runs.
TEST_F(TerminalsMarks, SavedSessionsAreReadOffTheGuiThreadAndCached)
{
    // One Claude conversation in the scratch home's store.
    const QString project = folder.path() + QStringLiteral("/project");
    QDir().mkpath(project);
    const QString store = folder.path() + QStringLiteral("/claude/projects/-project");
    QDir().mkpath(store);
    const QString id = uuidText();
    QFile index(store + QStringLiteral("/sessions-index.json"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The entry's projectPath is the scratch project's own path, the same one the questions below
    // ask for.
    index.write(QStringLiteral(R"({"entries":[{"sessionId":"%1","summary":"Fix the build","projectPath":"%2","modified":"2024-05-01T10:00:00Z"}]})")
                    .arg(id, project)
                    .toUtf8());
    index.close();

    for (const bool longLived : {true, false}) {
        SCOPED_TRACE(longLived ? "fresh cache" : "stale cache");
        // 3600000 ms is an hour, so the answer stays fresh throughout; 0 makes it stale as soon as
        // it arrives.
        model = std::make_unique<AppTerminals>(QUrl::fromLocalFile(dataFolder()), false, host->services(host),
                                               AppTerminals::Timing{std::chrono::milliseconds(longLived ? 3600000 : 0)});
        int reads = 0;
        model->sessionRoots = [&] {
            ++reads;
            // One root is filled in, so the answer for the other agent is an empty list and never
            // depends on the machine's real stores.
            return AgentSessionCatalog::Roots(QUrl::fromLocalFile(folder.path() + QStringLiteral("/claude/projects/")), QUrl(), QUrl(), QUrl(), QUrl());
        };
        QSignalSpy changed(model.get(), &AppTerminals::savedSessionsChanged);
        // An empty optional means not loaded yet, which is different from a loaded, empty list.
        // The question for the second agent on the next line joins the same read, hence one change
        // signal and one count.
        EXPECT_FALSE(model->savedSessions(TerminalAgent::claude, QUrl::fromLocalFile(project))) << "loading";
        EXPECT_FALSE(model->savedSessions(TerminalAgent::codex, QUrl::fromLocalFile(project)));
        ASSERT_TRUE(testing_support::spinUntil([&] { return changed.count() == 1; }));
        // With the stale cache this question returns the old answer and starts the second read.
        // The question for the other agent further down finds that read running and starts none,
        // so `reads` ends at 2; with the fresh cache it stays at 1.
        const auto sessions = model->savedSessions(TerminalAgent::claude, QUrl::fromLocalFile(project));
        ASSERT_TRUE(sessions);
        ASSERT_EQ(sessions->size(), 1);
        EXPECT_EQ(sessions->at(0).id, id);
        EXPECT_EQ(model->savedSessions(TerminalAgent::codex, QUrl::fromLocalFile(project)), QList<AgentSessionRecord>());
        settle();
        EXPECT_EQ(reads, longLived ? 1 : 2) << "a stale answer starts one read";
        // Inside the loop, because sessionRoots holds a reference to `reads`, which ends with this
        // iteration.
        testing_support::waitFor(model->shutdown());
    }
}

// Eight calls on a controlling model are checked as one list of seven staged actions; the scripted
// host must see none of them.
TEST_F(TerminalsMarks, AControllingWindowStagesEveryTerminalOperation)
{
    makeModel();
    controlled();
    const QUuid tabID = QUuid::createUuid();
    const TerminalConversation codex(TerminalAgent::codex, uuidText(), QUrl::fromLocalFile(QStringLiteral("/work/Conv/")));
    // No tab is made here, so the result is empty; the request goes to the link instead.
    EXPECT_FALSE(model->openTab(codexProfile(), app, std::nullopt, codex));
    RemoteTerminalRequest opening;
    opening.projectID = app.id;
    opening.profile = codexProfile();
    // Taken from the conversation's folder, without the trailing slash.
    opening.directory = QStringLiteral("/work/Conv");
    opening.conversation = codex;
    EXPECT_EQ(model->remoteLink->stagedTerminal, opening);
    // No tab with this id was ever opened here. The operation is staged all the same, so the model
    // does not look it up locally first.
    model->edit(tabID, shellProfile(), QUrl::fromLocalFile(QStringLiteral("/tmp/x")));
    model->setClaudeSetup(ClaudeProjectSetup{true, "Work", "~/c"}, app.id);
    EXPECT_EQ(model->remoteLink->stagedClaude, (ClaudeProjectSetup{true, "Work", "~/c"}));
    model->refreshInstallations();
    // The second refresh stages nothing, since the first is still waiting for its answer:
    // discoverTerminals appears once in the list below.
    model->refreshInstallations();
    EXPECT_TRUE(model->discovering());
    model->view(tabID);
    testing_support::waitFor(model->stop(tabID));
    testing_support::waitFor(model->close(tabID));
    EXPECT_EQ(model->remoteLink->actions,
              (std::vector<RemoteWorkspaceAction>{RemoteWorkspaceAction::addTerminal(app.id), RemoteWorkspaceAction::configureTerminal(tabID),
                                                  RemoteWorkspaceAction::claudeSetup(app.id), RemoteWorkspaceAction::discoverTerminals(),
                                                  RemoteWorkspaceAction::viewTerminal(tabID), RemoteWorkspaceAction::stopTerminal(tabID),
                                                  RemoteWorkspaceAction::closeTerminal(tabID)}));
    // The setup was staged for the other side and not stored here.
    EXPECT_TRUE(model->claudeSetups().isEmpty());
    // A loaded, empty list at once: no local store is read that would describe the wrong computer.
    EXPECT_EQ(model->savedSessions(TerminalAgent::codex, QUrl::fromLocalFile(QStringLiteral("/work"))), QList<AgentSessionRecord>());
    // The remote answer is what ends the discovery that the refresh began.
    model->applyRemoteInstallations({AgentInstallation{codexProfile(), std::nullopt, std::nullopt, true}});
    EXPECT_FALSE(model->discovering());
    EXPECT_TRUE(host->calls.empty());
}

// Feeds a mirror model whole snapshots from its host and checks states, selection and setups, then
// which subscriptions it stages. A snapshot replaces what was there before.
TEST_F(TerminalsMarks, HostPhasesReplaceTheMirrorsState)
{
    auto mirror = AppTerminals::remoteWindowModel(QUrl::fromLocalFile(dataFolder()));
    mirror->restoreTabs();
    mirror->remoteLink = std::make_shared<RemoteWorkspaceLink>();
    mirror->remoteLink->controlling = true;
    std::vector<std::pair<QUuid, QByteArray>> fed;
    // Collects what would be fed to the views, in order; an empty chunk is the signal to clear.
    mirror->remoteOutput = [&](const QUuid &tab, const QByteArray &bytes) { fed.emplace_back(tab, bytes); };
    auto hostTab = [&](const QString &title) {
        ProjectTerminal t;
        t.id = QUuid::createUuid();
        t.projectID = app.id;
        t.title = title;
        t.profile = shellProfile();
        t.directory = QUrl::fromLocalFile(QStringLiteral("/work/App/"));
        return t;
    };
    const ProjectTerminal a = hostTab("A"), b = hostTab("B"), c = hostTab("C"), d = hostTab("D"), e = hostTab("E");
    // Each row gives id, phase, exit code and message. The failure without a message gets a
    // general text, "paused" shows as stopped, and d appears twice: "running", then "exited" with
    // code 3, so it ends as exited(3).
    const QList<RemoteTerminalPhase> phases{
        {a.id, "failed", std::nullopt, std::nullopt}, {b.id, "exited", std::nullopt, std::nullopt}, {c.id, "paused", std::nullopt, std::nullopt},
        {d.id, "running", std::nullopt, std::nullopt}, {d.id, "exited", 3, std::nullopt},          {e.id, "failed", std::nullopt, "Gone."},
    };
    mirror->applyRemotePhases({a, b, c, d, e}, {{app.id, b.id}}, phases, {{app.id, ClaudeProjectSetup{true, "Work", "/c"}}});
    EXPECT_EQ(mirror->state(a.id), TerminalTabState::failed(QStringLiteral("The terminal ended unexpectedly.")));
    EXPECT_EQ(mirror->state(b.id), TerminalTabState::exited());
    EXPECT_EQ(mirror->state(c.id), TerminalTabState::stopped());
    EXPECT_EQ(mirror->state(d.id), TerminalTabState::exited(3)) << "the later phase wins";
    EXPECT_EQ(mirror->state(e.id), TerminalTabState::failed(QStringLiteral("Gone.")));
    EXPECT_EQ(mirror->selected().value(app.id), b.id);
    EXPECT_TRUE(mirror->claudeSetup(app.id).enabled);

    // Subscribing clears the view, then stages; a removed tab stages one unsubscription.
    mirror->subscribeRemoteTerminal(a.id);
    ASSERT_EQ(fed.size(), 1u);
    EXPECT_EQ(fed[0], (std::pair<QUuid, QByteArray>{a.id, QByteArray()}));
    mirror->receiveRemoteOutput("hello", a.id);
    EXPECT_EQ(fed.back(), (std::pair<QUuid, QByteArray>{a.id, "hello"}));
    // Tab a is gone from the list, so its open subscription is withdrawn. The phases are empty
    // too, which clears the states of the tabs that remain.
    mirror->applyRemotePhases({b, c, d, e}, {}, {}, {});
    EXPECT_EQ(mirror->remoteLink->actions,
              (std::vector<RemoteWorkspaceAction>{RemoteWorkspaceAction::subscribeTerminal(a.id), RemoteWorkspaceAction::unsubscribeTerminal(a.id)}));
    EXPECT_TRUE(mirror->states().isEmpty());

    // Two panes on one tab: the first to let go does not stop the output the other still shows.
    mirror->remoteLink->actions.clear();
    // Subscriptions are counted per tab: two subscribes make 2 and stage an action each, the first
    // unsubscribe goes to 1 and stages none, the second reaches 0 and stages the withdrawal.
    mirror->subscribeRemoteTerminal(b.id);
    mirror->subscribeRemoteTerminal(b.id);
    mirror->unsubscribeRemoteTerminal(b.id);
    EXPECT_EQ(mirror->remoteLink->actions,
              (std::vector<RemoteWorkspaceAction>{RemoteWorkspaceAction::subscribeTerminal(b.id), RemoteWorkspaceAction::subscribeTerminal(b.id)}));
    mirror->unsubscribeRemoteTerminal(b.id);
    EXPECT_EQ(mirror->remoteLink->actions.back(), RemoteWorkspaceAction::unsubscribeTerminal(b.id));

    // Not controlling: nothing is staged or reset; a local start is refused.
    mirror->remoteLink->controlling = false;
    // Noted before the call, so a clearing chunk sent by it would show as growth.
    const std::size_t seen = fed.size();
    mirror->subscribeRemoteTerminal(b.id);
    EXPECT_EQ(fed.size(), seen);
    // The mirror is local to this test, so TearDown does not shut it down.
    testing_support::waitFor(mirror->shutdown());
}

// Creating a terminal throws, but stopping one answers as if it had ended normally with code 0, so
// code that stops a tab of the mirror can run to its end.
TEST_F(TerminalsMarks, TheMirrorsServicesStartNothing)
{
    const TerminalServices refusing = TerminalServices::refusing();
    TerminalLaunch launch;
    launch.id = QUuid::createUuid();
    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(refusing.create(launch)); }),
              QStringLiteral("Remote control does not start a terminal on this computer."));
    const TerminalState stopped = testing_support::waitFor(refusing.stop(launch.id));
    EXPECT_EQ(stopped.phase, TerminalState::Phase::exited);
    EXPECT_EQ(stopped.exitCode, 0);
}

// A requested profile comes from another computer, whose paths may not hold here. A shell becomes
// this computer's own, a custom command is kept as sent, and an agent is looked up in the
// discovered installations.
TEST_F(TerminalsMarks, TheHostResolvesRequestedProfiles)
{
    makeModel();
    TerminalProfile installed = codexProfile();
    // Differs from the /usr/bin/codex that the request carries, so the check can tell the host's
    // path from the one sent.
    installed.executable = QStringLiteral("/opt/codex/bin/codex");
    // The second agent is listed but unavailable, with a reason in place of a version.
    host->installations = {AgentInstallation{installed, std::nullopt, std::nullopt, true},
                           AgentInstallation{agentProfile("grok", "Grok"), std::nullopt, QStringLiteral("Not found."), false}};
    const TerminalProfile controllerShell{QStringLiteral("shell"), QStringLiteral("Shell"), QStringLiteral("/usr/local/bin/fish"), {}};
    const TerminalProfile custom{QStringLiteral("custom-1"), QStringLiteral("Make"), QStringLiteral("/usr/bin/make"), {QStringLiteral("-j")}};
    EXPECT_EQ(testing_support::waitFor(model->resolveProfile(controllerShell)), TerminalProfile::shell());
    EXPECT_EQ(testing_support::waitFor(model->resolveProfile(custom)), custom);
    EXPECT_EQ(host->discoveries, 0) << "a shell or a custom command never discovers";
    EXPECT_EQ(testing_support::waitFor(model->resolveProfile(codexProfile())), installed);
    // The first agent request discovers because nothing was known yet, and it publishes the list
    // as a refresh would.
    EXPECT_EQ(host->discoveries, 1);
    EXPECT_EQ(model->installations(), host->installations);
    const TerminalProfile grok = agentProfile("grok", "Grok");
    EXPECT_EQ(testing_support::waitFor(model->resolveProfile(grok)), grok) << "missing on the host: as sent";
    // Still 1: the list from the first request serves this one, and an unavailable agent does not
    // cause another search.
    EXPECT_EQ(host->discoveries, 1);
    // Hands the list to its caller directly, where refreshInstallations leaves it to be read from
    // the model.
    EXPECT_EQ(testing_support::waitFor(model->runDiscovery()), host->installations);
}
