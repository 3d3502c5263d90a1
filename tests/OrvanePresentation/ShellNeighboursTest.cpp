/*
 * Checks terminal tabs, workspace sync and some remote-control values directly on their models.
 * Each terminal test builds a state by hand, passes it to the constructor and reads the results
 * back through the model. With a controlling remote link attached, the same calls change nothing
 * locally and queue actions for the host instead. Asynchronous calls are waited for before the
 * next check, since later checks build on the state they leave.
 */
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Remote/RemoteLaunchNotice.h"
#include "OrvanePresentation/Remote/RemoteWorkbench.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "Platform/Sleep.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QUndoStack>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Every call makes a new ID, so two tabs with the same title are still different ones.
ProjectTerminal tab(const QUuid &project, const QString &title)
{
    ProjectTerminal t;
    t.id = QUuid::createUuid();
    t.projectID = project;
    t.title = title;
    t.profile = TerminalProfile::shell();
    return t;
}

CatalogEntry entry(const QString &path)
{
    return CatalogEntry(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(path)), CatalogSelection{});
}

} // namespace

TEST(AppTerminals, CountsMarksAndSelectionFromTheStateHandedIn)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    const ProjectTerminal a1 = tab(a, "A1"), a2 = tab(a, "A2"), a3 = tab(a, "A3"), b1 = tab(b, "B1");
    AppTerminals::State state;
    // The tab of project b stands between those of a, so the filtered list has to pick by project
    // and still keep the order.
    state.tabs = {a1, b1, a2, a3};
    state.states = {{a1.id, TerminalTabState::running()}, {a2.id, TerminalTabState::exited(0)}, {a3.id, TerminalTabState::stopping()},
                    {b1.id, TerminalTabState::starting()}};
    state.bells = {a1.id, a2.id};
    state.blocked = {a3.id};
    state.working = {a2.id};
    AppTerminals terminals(QUrl::fromLocalFile("/tmp/none"), false, state);

    EXPECT_EQ(terminals.tabs(a), (QList<ProjectTerminal>{a1, a2, a3}));
    // Without a project there are no tabs, whereas runningCount without an argument counts those
    // of all projects.
    EXPECT_TRUE(terminals.tabs(std::nullopt).isEmpty());
    // a1 is running and a3 is stopping, which still counts; a2 has exited. With b1, which is
    // starting, the total is 3.
    EXPECT_EQ(terminals.runningCount(a), 2);
    EXPECT_EQ(terminals.runningCount(), 3);
    // Bells and blocked tabs both ask for attention: a1 and a2 through their bells, a3 because it
    // is blocked. The result follows the tab order.
    EXPECT_EQ(terminals.attentionTabs(a), (QList<ProjectTerminal>{a1, a2, a3}));
    EXPECT_EQ(terminals.workingTabs(a), QList<ProjectTerminal>{a2});
    EXPECT_EQ(terminals.state(b1.id).label(), "Starting…");
    EXPECT_EQ(terminals.state(a2.id).label(), "Exited (0)");

    // The tab this window shows needs no attention, and viewing it silences its bell.
    terminals.view(a1.id);
    EXPECT_EQ(terminals.attentionTabs(a), (QList<ProjectTerminal>{a2, a3}));
    EXPECT_FALSE(terminals.bells().contains(a1.id));

    terminals.select(a3.id);
    EXPECT_EQ(terminals.selected().value(a), a3.id);
    terminals.select(QUuid::createUuid()); // no such tab
    // The selection holds one tab per project, and an unknown ID adds no entry.
    EXPECT_EQ(terminals.selected().size(), 1);

    // Closing the selected tab selects the last remaining one of its project.
    testing_support::waitFor(terminals.close(a3.id));
    // a1 and a2 remain, and a2 is the last of them.
    EXPECT_EQ(terminals.selected().value(a), a2.id);
    testing_support::waitFor(terminals.removeProject(a));
    EXPECT_TRUE(terminals.tabs(a).isEmpty());
    EXPECT_FALSE(terminals.selected().contains(a));
    // Only b1 is left; removing a project takes its tabs, its selection and its share of the
    // count.
    EXPECT_EQ(terminals.runningCount(), 1);
}

TEST(AppTerminals, DefaultClaudeSetupAndTitles)
{
    const QUuid project = QUuid::createUuid();
    AppTerminals::State state;
    // Enabled, but with an empty name, which the title below shows as "Default".
    state.claudeSetups.insert(project, ClaudeProjectSetup{true, QString(), QStringLiteral("/tmp/c")});
    AppTerminals terminals(QUrl::fromLocalFile("/tmp/none"), false, state);
    // A project without a stored setup gets a disabled one named "Work", not an error.
    const ClaudeProjectSetup fallback = terminals.claudeSetup(QUuid::createUuid());
    EXPECT_FALSE(fallback.enabled);
    EXPECT_EQ(fallback.name, "Work");
    TerminalProfile claude{QStringLiteral("claude"), QStringLiteral("Claude"), QStringLiteral("claude"), {}};
    EXPECT_EQ(terminals.title(claude, project), "Claude · Default");
    // The setup belongs to a project, so without one the title is the bare profile name.
    EXPECT_EQ(terminals.title(claude, std::nullopt), "Claude");
    // Only the Claude profile gets the suffix; the shell keeps its name although the project has a
    // setup.
    EXPECT_EQ(terminals.title(TerminalProfile::shell(), project), "Shell");
}

TEST(AppTerminals, AControllingWindowSendsTheChangesToTheHost)
{
    const QUuid project = QUuid::createUuid();
    const ProjectTerminal t = tab(project, "T");
    AppTerminals::State state;
    state.tabs = {t};
    AppTerminals terminals(QUrl::fromLocalFile("/tmp/none"), false, state);
    terminals.remoteLink = std::make_shared<RemoteWorkspaceLink>();
    // From here on the window steers another machine, and select and close are only queued.
    terminals.remoteLink->controlling = true;
    terminals.select(t.id);
    testing_support::waitFor(terminals.close(t.id));
    EXPECT_TRUE(terminals.selected().isEmpty());
    // The tab stays until the host has acted; the window does not close it on its own.
    EXPECT_EQ(terminals.tabs(project).size(), 1);
    ASSERT_EQ(terminals.remoteLink->actions.size(), 2u);
    // The queue keeps the order of the calls. Closing before selecting would name a tab that is
    // already gone.
    EXPECT_EQ(terminals.remoteLink->actions[0], RemoteWorkspaceAction::selectTerminal(t.id));
    EXPECT_EQ(terminals.remoteLink->actions[1], RemoteWorkspaceAction::closeTerminal(t.id));
}

TEST(AppTerminals, RenameTrimsCutsToEightyCharactersAndIgnoresBlankTexts)
{
    const QUuid project = QUuid::createUuid();
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"); // one character, five code units
    struct Case {
        QString typed;
        QString stored;
    };
    // The limit counts characters as a reader sees them, not code units: 81 families are 405 units
    // and are cut to 80 families, 400 units. In the last case the e with its combining accent is
    // the 80th character and stays whole, while the z is the 81st and goes. Blank texts leave the
    // old title "Shell".
    const std::vector<Case> cases{
        {"  Build watcher \n", "Build watcher"},
        {"", "Shell"},
        {" \t\n ", "Shell"},
        {QString(100, QLatin1Char('x')), QString(80, QLatin1Char('x'))},
        {family.repeated(81), family.repeated(80)},
        {QString(79, QLatin1Char('e')) + QString::fromUtf8("e\xCC\x81") + "z", QString(79, QLatin1Char('e')) + QString::fromUtf8("e\xCC\x81")},
    };
    for (const Case &c : cases) {
        const ProjectTerminal t = tab(project, "Shell");
        AppTerminals::State state;
        state.tabs = {t};
        AppTerminals terminals(QUrl::fromLocalFile("/tmp/none"), false, state);
        int changes = 0;
        QObject::connect(&terminals, &AppTerminals::tabsChanged, [&] { ++changes; });
        terminals.rename(t.id, c.typed);
        EXPECT_EQ(terminals.tabs(project).at(0).title, c.stored) << c.typed.toStdString();
        // An ignored rename must not announce a change; a stored one announces exactly one.
        EXPECT_EQ(changes, c.stored == "Shell" ? 0 : 1) << c.typed.toStdString();
        // An unknown ID leaves the tabs that exist alone.
        terminals.rename(QUuid::createUuid(), "Other");
        EXPECT_EQ(terminals.tabs(project).at(0).title, c.stored);
    }

    // A window that controls another machine sends the prepared title and keeps its own.
    const ProjectTerminal t = tab(project, "Shell");
    AppTerminals::State state;
    state.tabs = {t};
    AppTerminals terminals(QUrl::fromLocalFile("/tmp/none"), false, state);
    terminals.remoteLink = std::make_shared<RemoteWorkspaceLink>();
    terminals.remoteLink->controlling = true;
    terminals.rename(t.id, "  Host shell ");
    // Blank text is dropped before it reaches the link, so just one action is queued, with its
    // title already trimmed.
    terminals.rename(t.id, "   ");
    EXPECT_EQ(terminals.tabs(project).at(0).title, "Shell");
    ASSERT_EQ(terminals.remoteLink->actions.size(), 1u);
    EXPECT_EQ(terminals.remoteLink->actions[0], RemoteWorkspaceAction::renameTerminal(t.id, "Host shell"));
}

TEST(AppWorkspaceSync, PreparingUntilStartedAndNothingStartsAfterShutdown)
{
    QTemporaryDir root;
    AppWorkspaceSync sync(QUrl::fromLocalFile(root.path()), true);
    EXPECT_TRUE(sync.enabled());
    // Enabled but not started yet, so the status speaks of preparation.
    EXPECT_EQ(sync.statusText(), "Preparing workspace sync\u2026");
    testing_support::waitFor(sync.shutdown());
    EXPECT_TRUE(sync.stopped());
    // Starting after the shutdown does nothing: sync does not become ready, and this is not
    // reported as an issue. None of the four partners is needed for that.
    testing_support::waitFor(sync.start(nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(sync.ready());
    EXPECT_EQ(sync.issue(), std::nullopt);
}

TEST(RemoteValues, LaunchNoticeTextsAndTheWorkbenchWireForm)
{
    // No controlled machine, and a name of blanks for the controlling one, which counts as no
    // name.
    EXPECT_FALSE(RemoteLaunchNotice::current(std::nullopt, QStringLiteral("  ")));
    // With both names given, the machine this window controls wins. Its name is trimmed before it
    // goes into the text.
    const auto controller = RemoteLaunchNotice::current(QStringLiteral(" Studio \n"), QStringLiteral("Laptop"));
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->text, "Projects, builds, terminals, and Git are running on Studio.");
    EXPECT_EQ(controller->actionTitle, "Disconnect");
    EXPECT_EQ(controller->identifier, "remote-session-notice");
    // An empty first name counts as absent, so the notice is the one for the computer being
    // controlled.
    const auto host = RemoteLaunchNotice::current(QString(), QStringLiteral("Laptop"));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->text, "Laptop is controlling this computer's project, target, device, and run.");
    EXPECT_EQ(host->actionTitle, "End control and remove approval");
    EXPECT_EQ(host->identifier, "remote-host-notice");

    const QUuid id = QUuid::createUuid();
    // Only a terminal tab carries an ID; the other kinds are told apart by name, and a content tab
    // takes the name of its section.
    EXPECT_EQ(RemoteWorkbenchTab(WorkbenchSelection::terminal(id)).terminalID, id);
    EXPECT_EQ(RemoteWorkbenchTab(WorkbenchSelection::terminal(id)).name, "terminal");
    EXPECT_EQ(RemoteWorkbenchTab(WorkbenchSelection::history()).name, "history");
    EXPECT_EQ(RemoteWorkbenchTab(WorkbenchSelection::content(ProjectContentSection::tasks)).name, "tasks");
    EXPECT_FALSE(RemoteWorkbenchTab(WorkbenchSelection::git()).terminalID);
    // The selection is the same in all three calls, so the flag decides: unknown or false against
    // true is a difference to forward, true against true is not.
    EXPECT_TRUE(RemoteWorkbenchForward::differs(true, WorkbenchSelection::git(), std::nullopt, WorkbenchSelection::git()));
    EXPECT_TRUE(RemoteWorkbenchForward::differs(true, WorkbenchSelection::git(), false, WorkbenchSelection::git()));
    EXPECT_FALSE(RemoteWorkbenchForward::differs(true, WorkbenchSelection::git(), true, WorkbenchSelection::git()));

}
