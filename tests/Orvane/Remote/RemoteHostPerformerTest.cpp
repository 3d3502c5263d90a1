// The host's answers to a controller's actions, on the real window models.
#include "RemoteHostFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace remote_host {

namespace {

RemoteActionBody valueBody(const QString &value)
{
    RemoteActionBody body;
    body.value = value;
    return body;
}

} // namespace

TEST_F(RemoteHostTest, PerformerAnswersEachActionOrItsRefusal)
{
    openHost(false);
    attachController();
    struct Case {
        std::optional<QString> name;
        std::optional<RemoteActionBody> body;
        QString answer;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("removeProject"), std::nullopt, QStringLiteral("That action is not available.")},
        {QStringLiteral("terminalInput"), std::nullopt, QStringLiteral("That action is not available.")},
        {QStringLiteral("BuildAndRun"), std::nullopt, QStringLiteral("That action is not available.")},
        {std::nullopt, std::nullopt, QStringLiteral("That action is not available.")},
        {RemoteActionName::selectConfiguration, valueBody(QString()), QStringLiteral("Choose a configuration.")},
        {RemoteActionName::buildAndRun, std::nullopt, QStringLiteral("Run is not available.")},
        {RemoteActionName::stopRun, std::nullopt, QStringLiteral("There is no run to stop.")},
        {RemoteActionName::pauseOrContinue, std::nullopt, QStringLiteral("Pause is not available.")},
        {RemoteActionName::addProject, std::nullopt, QStringLiteral("Choose a project.")},
        {RemoteActionName::chooseToolchain, valueBody(QString()), QStringLiteral("Choose an Xcode.")},
        {RemoteActionName::copyLogPath, std::nullopt, QStringLiteral("Choose a run.")},
        {RemoteActionName::setProvisioning, std::nullopt, QStringLiteral("result")},
        {RemoteActionName::setWorkbench, std::nullopt, QStringLiteral("result")},
        {RemoteActionName::setDerivedData, valueBody(QString()), QStringLiteral("result")},
        {RemoteActionName::listDirectory, std::nullopt, QStringLiteral("result")},
        {RemoteActionName::editContent, std::nullopt, QStringLiteral("The note edit was empty.")},
        {RemoteActionName::disconnectSentry, valueBody(QString()), QStringLiteral("Choose a Sentry connection.")},
        {RemoteActionName::syncWorkspace, std::nullopt, QStringLiteral("Shared Workspace is unavailable.")},
        {RemoteActionName::connectWorkspace, std::nullopt, QStringLiteral("The shared project is not on this computer.")},
    };
    model->setAllowProvisioningUpdates(true);
    model->setDerivedDataLocation(fileLocation(base(), true));
    for (const Case &c : cases) {
        const RemoteMessage reply = act(actionMessage(c.name, c.body));
        EXPECT_EQ(answer(reply), c.answer) << c.name.value_or(QStringLiteral("(none)")).toStdString();
    }
    // What the accepted ones did.
    EXPECT_FALSE(model->allowProvisioningUpdates()) << "without a body provisioning turns off";
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_EQ(navigation.section(), RemoteWorkbenchTab(QStringLiteral("console"), std::nullopt).selection());
    EXPECT_FALSE(model->customDerivedDataLocation()) << "an empty value is the default";
    const RemoteMessage home = act(RemoteActionName::listDirectory);
    ASSERT_TRUE(home.listing);
    EXPECT_EQ(home.listing->path, QDir::homePath());
    EXPECT_FALSE(model->remoteLink()->acceptingHostActions);

    // Without the window model every action is refused, listing included.
    model.reset();
    EXPECT_EQ(answer(act(RemoteActionName::listDirectory)), QStringLiteral("The workspace is unavailable."));
}

TEST_F(RemoteHostTest, HostileArgumentsAreRefusedOrHarmless)
{
    openHost();
    attachController();
    const QString outside = base() + QStringLiteral("/outside");
    QDir().mkpath(outside + QStringLiteral("/Tools.xcodeproj"));
    QDir().mkpath(outside + QStringLiteral("/Empty"));
    QFile::link(outside + QStringLiteral("/Tools.xcodeproj"), base() + QStringLiteral("/a/Linked.xcodeproj"));

    // A sent command never runs: an unknown custom profile is refused, the shell's id runs the host's shell.
    RemoteActionBody launch;
    launch.terminal = RemoteTerminalRequest{};
    launch.terminal->projectID = project(0).id;
    launch.terminal->profile = TerminalProfile{QStringLiteral("custom-x"), QStringLiteral("x"), QStringLiteral("/bin/sh"),
                                               {QStringLiteral("-c"), QStringLiteral("touch pwned")}};
    EXPECT_EQ(answer(act(RemoteActionName::launchTerminal, launch)), QStringLiteral("The terminal could not be started."));
    launch.terminal->profile->id = TerminalProfile::shell().id;
    const RemoteMessage shell = act(RemoteActionName::launchTerminal, launch);
    ASSERT_EQ(answer(shell), QStringLiteral("result"));
    ASSERT_TRUE(shell.tab);
    ASSERT_TRUE(spinUntil([&] { return !terminalHost->launches.empty(); }));
    EXPECT_EQ(terminalHost->launches.back().profile, TerminalProfile::shell()) << "the injected executable is not used";

    struct Case {
        QString name;
        RemoteActionBody body;
        QString answer;
    };
    RemoteActionBody resize;
    resize.tab = shell.tab;
    resize.columns = -1;
    resize.rows = 70'000;
    RemoteActionBody outsideFolder;
    outsideFolder.terminal = RemoteTerminalRequest{};
    outsideFolder.terminal->projectID = project(0).id;
    outsideFolder.terminal->directory = QString(5000, QLatin1Char('a'));
    const std::vector<Case> cases = {
        {RemoteActionName::addProject, valueBody(base() + QStringLiteral("/a/../outside/Missing.xcodeproj")), QStringLiteral("Choose a project.")},
        {RemoteActionName::chooseToolchain, valueBody(outside + QStringLiteral("/Empty")),
         QStringLiteral("Select an Xcode application that contains the developer tools.")},
        {RemoteActionName::chooseToolchain, valueBody(QStringLiteral("/nowhere\u0001")),
         QStringLiteral("Select an Xcode application that contains the developer tools.")},
        {RemoteActionName::setDerivedData, valueBody(QStringLiteral("/tmp/x") + QChar(0) + QStringLiteral("y")), QStringLiteral("That folder is not available.")},
        {RemoteActionName::resizeTerminal, resize, QStringLiteral("The terminal could not be resized.")},
        {RemoteActionName::launchTerminal, outsideFolder, QStringLiteral("The terminal could not be started.")},
    };
    for (const Case &c : cases) EXPECT_EQ(answer(act(c.name, c.body)), c.answer) << c.name.toStdString();
    EXPECT_TRUE(terminalHost->sizes.empty()) << "no refused size reached the terminal host";

    // A project through ".." and a symbolic link is judged by where it really is.
    const RemoteMessage added = act(RemoteActionName::addProject, valueBody(base() + QStringLiteral("/b/../a/Linked.xcodeproj")));
    EXPECT_EQ(answer(added), QStringLiteral("result"));
    ASSERT_TRUE(spinUntil([&] { return model->projects().size() == 3; }));
    EXPECT_EQ(model->projects().back().container.url.toLocalFile(), outside + QStringLiteral("/Tools.xcodeproj"));

    // A run identifier that leads elsewhere is no run: nothing is revealed.
    const RemoteMessage reveal = act(RemoteActionName::revealLog, valueBody(QStringLiteral("../../x")));
    ASSERT_TRUE(reveal.artifact);
    EXPECT_EQ(reveal.artifact->message, QStringLiteral("Cannot prepare run log"));
    EXPECT_FALSE(reveal.artifact->path);
    EXPECT_EQ(reveal.artifact->issues, QStringList{QStringLiteral("Invalid run identifier")});
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/a/pwned")));
}

} // namespace remote_host
