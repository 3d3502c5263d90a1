// Where the window's commands act while it controls another machine, the settings that are the host's,
// and the run-state gate of Build and Run.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Remote/RemoteCommandRouting.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Walks the full list of commands and checks the name, the way back from the name, and the target
// of each.
TEST(WorkspaceCommand, TwentyNineCasesByNameAndWhereEachActs)
{
    // The commands that stay on the controlling computer. Any name not listed here is expected to
    // act on the visible workspace, so a new local command must be added to both lists.
    const QStringList onThisComputer{QStringLiteral("settings"), QStringLiteral("checkForUpdates"), QStringLiteral("about"), QStringLiteral("quit"),
                                     QStringLiteral("account"),  QStringLiteral("diagnostics"),     QStringLiteral("thisMacNode")};
    // The order must match allWorkspaceCommands, because the loop pairs the two by index.
    const QStringList names{
        QStringLiteral("buildAndRun"),     QStringLiteral("stop"),          QStringLiteral("pauseOrContinue"),  QStringLiteral("copyLogPath"),
        QStringLiteral("toggleDiagnostics"), QStringLiteral("previousPanelTab"), QStringLiteral("nextPanelTab"), QStringLiteral("previousProject"),
        QStringLiteral("nextProject"),     QStringLiteral("addProject"),    QStringLiteral("newShell"),         QStringLiteral("newAgentTerminal"),
        QStringLiteral("checkInstalledAgents"), QStringLiteral("openHistory"), QStringLiteral("openNotes"),     QStringLiteral("openTasks"),
        QStringLiteral("openGit"),         QStringLiteral("openCrashes"),   QStringLiteral("openProject"),      QStringLiteral("gitOperation"),
        QStringLiteral("noteEdit"),        QStringLiteral("terminalKeystroke"), QStringLiteral("settings"),     QStringLiteral("checkForUpdates"),
        QStringLiteral("about"),           QStringLiteral("quit"),          QStringLiteral("account"),          QStringLiteral("diagnostics"),
        QStringLiteral("thisMacNode")};
    // Both sizes are asserted before the loop, since it uses one index for both lists.
    ASSERT_EQ(names.size(), 29);
    ASSERT_EQ(allWorkspaceCommands().size(), 29u);
    int visible = 0;
    for (int i = 0; i < names.size(); ++i) {
        const WorkspaceCommand command = allWorkspaceCommands()[std::size_t(i)];
        EXPECT_EQ(toString(command), names[i]);
        EXPECT_EQ(workspaceCommandFromString(names[i]), command);
        const WorkspaceCommandTarget expected =
            onThisComputer.contains(names[i]) ? WorkspaceCommandTarget::thisMac : WorkspaceCommandTarget::visibleWorkspace;
        EXPECT_EQ(target(command), expected) << names[i].toStdString();
        EXPECT_EQ(isQuit(command), names[i] == QStringLiteral("quit"));
        // Adds 1 for each command aimed at the visible workspace: 29 commands less the 7 local
        // ones gives the 22 expected below.
        visible += expected == WorkspaceCommandTarget::visibleWorkspace;
    }
    EXPECT_EQ(visible, 22);
    EXPECT_EQ(target(*workspaceCommandFromString(QStringLiteral("thisMacNode"))), WorkspaceCommandTarget::thisMac);
    EXPECT_EQ(target(*workspaceCommandFromString(QStringLiteral("gitOperation"))), WorkspaceCommandTarget::visibleWorkspace);
    // Names must match exactly: a capital letter, a trailing space or an empty text gives no
    // command. stopRun is refused because the command is called stop.
    for (const QString &text : {QStringLiteral("Quit"), QStringLiteral(""), QStringLiteral("quit "), QStringLiteral("stopRun")})
        EXPECT_EQ(workspaceCommandFromString(text), std::nullopt) << text.toStdString();
}

TEST(RemoteSettingsCategoryKind, TheHostsCategoriesWhileControlling)
{
    // Each name is paired with whether its settings belong to the host. The order is that of the
    // enum, as the loop casts the index to a kind; inserting a kind in the middle shifts all that
    // follow.
    const std::vector<std::pair<const char *, bool>> kinds{{"account", false}, {"remote", false},  {"workspace", true},
                                                           {"diagnostics", false}, {"build", true}, {"storage", true},
                                                           {"agents", true},   {"connections", true}, {"about", false}};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const QString name = QString::fromLatin1(kinds[i].first);
        const std::optional<RemoteSettingsCategoryKind> kind = remoteSettingsCategoryKindFromString(name);
        // Compares the optional itself, so an unknown name fails here and stops the test before
        // the value is dereferenced.
        ASSERT_EQ(kind, RemoteSettingsCategoryKind(i)) << kinds[i].first;
        EXPECT_EQ(toString(*kind), name);
        EXPECT_EQ(livesOnHost(*kind), kinds[i].second) << kinds[i].first;
    }
    EXPECT_FALSE(livesOnHost(*remoteSettingsCategoryKindFromString(QStringLiteral("about"))));
    EXPECT_TRUE(livesOnHost(*remoteSettingsCategoryKindFromString(QStringLiteral("connections"))));
    EXPECT_EQ(remoteSettingsCategoryKindFromString(QStringLiteral("Connections")), std::nullopt);
    EXPECT_EQ(RemoteSettingsNotice::identifier, QStringLiteral("remote-settings-notice"));
}

// Runs the gate for nine run states against a real window model and counts the actions that reach
// the link.
TEST(RemoteRunGate, BuildsAndRunsAgainOnlyWhileARunIsAttachingOrRunning)
{
    // Declared before the model, so the folder is removed only after the model that uses it has
    // been destroyed.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto model = OrvaneAppModel::remoteWindowModel(QUrl::fromLocalFile(folder.path() + QLatin1Char('/')));
    auto link = std::make_shared<RemoteWorkspaceLink>();
    // The link is put into its controlling state before the model receives it, so the commands
    // below are already routed to the host.
    link->beginControlling(std::nullopt);
    model->setRemoteLink(link);
    // The mirror's Build and Run goes to the host, so each call the gate lets through is one action.
    for (const AppRunState state : {AppRunState::idle, AppRunState::building, AppRunState::installing, AppRunState::attaching, AppRunState::running,
                                    AppRunState::paused, AppRunState::stopping, AppRunState::exited, AppRunState::failed}) {
        // The actions pile up across the loop, so each state is judged by the growth in its own
        // turn. Only attaching and running add one; paused does not, although a run exists then.
        const std::size_t before = link->actions.size();
        RemoteRunGate::buildAndRunIfActive(state, *model);
        const bool active = state == AppRunState::attaching || state == AppRunState::running;
        EXPECT_EQ(link->actions.size(), before + (active ? 1 : 0)) << toString(state).toStdString();
    }
    // Two of the nine states pass, so exactly two actions are left. Comparing their values also
    // rules out that the gate sent some other action.
    EXPECT_EQ(link->actions, (std::vector{RemoteWorkspaceAction::buildAndRun(), RemoteWorkspaceAction::buildAndRun()}));
    // Shutdown is asynchronous and has to finish before the model, the link and the folder go out
    // of scope.
    testing_support::waitFor(model->shutdown());
}

} // namespace
