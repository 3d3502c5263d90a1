// The host's terminal actions, each answered with its result or its own refusal, on tabs that run on
// real pseudo-terminals.
#include "RemoteHostFixture.h"

#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>

namespace remote_host {

namespace {

// A stand-in agent tool: answers its version check, then says it ran and echoes its input.
void writeAgentTool(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nif [ \"$1\" = --version ]; then echo 1.0.0; exit 0; fi\necho agent-ran-$((6 * 7))\nexec cat\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A body carrying a terminal request with these fields.
RemoteActionBody request(std::optional<QUuid> projectID, std::optional<QUuid> tabID = std::nullopt,
                         std::optional<TerminalProfile> profile = std::nullopt, std::optional<QString> directory = std::nullopt)
{
    RemoteTerminalRequest terminal;
    terminal.projectID = projectID;
    terminal.tabID = tabID;
    terminal.profile = std::move(profile);
    terminal.directory = std::move(directory);
    RemoteActionBody body;
    body.terminal = terminal;
    return body;
}

TerminalProfile injected(const QString &id)
{
    return TerminalProfile{id, QStringLiteral("x"), QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("touch pwned")}};
}

} // namespace

TEST_F(RemoteHostTest, EachTerminalActionAnswersAsItsTableSaysOnRealTerminals)
{
    const QString bin = base() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    writeAgentTool(bin + QStringLiteral("/grok"));
    openLiveHost({bin});
    const QString home = base() + QStringLiteral("/home");
    const QString work = home + QStringLiteral("/work");
    QDir().mkpath(work);
    QFile::link(work, base() + QStringLiteral("/linked"));
    const QUuid bashTab = terminals->openTab(plainBash, project(0), fileLocation(home, true), std::nullopt).value();
    ASSERT_TRUE(spinUntil([&] { return terminals->state(bashTab) == TerminalTabState::running(); }));
    attachController();

    const auto tab = [&](const QUuid &id) {
        for (const ProjectTerminal &candidate : terminals->allTabs())
            if (candidate.id == id) return std::optional(candidate);
        return std::optional<ProjectTerminal>();
    };
    const auto running = [&](const QUuid &id) { return spinUntil([&] { return terminals->state(id) == TerminalTabState::running(); }, 30'000); };
    const auto printed = [&](const QUuid &id, const QByteArray &text) {
        return spinUntil([&] { return terminals->outputRelay().output(id).contains(text); }, 30'000);
    };
    const auto agent = [&](const QString &id) {
        for (const AgentInstallation &installation : terminals->installations())
            if (installation.profile.id == id) return std::optional(installation);
        return std::optional<AgentInstallation>();
    };
    const QUuid nowhere = QUuid::createUuid();
    QUuid shellTab;
    QUuid agentTab;
    qsizetype tabCount = terminals->allTabs().size();
    const ClaudeProjectSetup saved{false, QStringLiteral(" Review "), QString()};
    const ClaudeProjectSetup unusable{true, QStringLiteral("Work"), QStringLiteral("relative/folder")};
    QString unusableText;
    try {
        unusable.validated(QUrl::fromLocalFile(QDir::homePath()));
    } catch (const std::exception &error) {
        unusableText = platform::errorDescription(error);
    }
    ASSERT_FALSE(unusableText.isEmpty());

    // Rows run in order: later rows use tabs that earlier ones opened or stopped. Each body is built when
    // its row runs; `then` checks what the action did.
    struct Row {
        QString name;
        std::function<std::optional<RemoteActionBody>()> body;
        QString answer;
        std::function<void(const RemoteMessage &)> then = nullptr;
    };
    namespace N = RemoteActionName;
    const auto none = [] { return std::optional<RemoteActionBody>(); };
    const auto nothingOpened = [&](const RemoteMessage &reply) {
        EXPECT_FALSE(reply.tab);
        EXPECT_EQ(terminals->allTabs().size(), tabCount) << "no tab was opened";
    };
    const std::vector<Row> rows = {
        {N::discoverTerminals, none, QStringLiteral("result"),
         [&](const RemoteMessage &reply) {
             ASSERT_TRUE(reply.installations);
             EXPECT_EQ(*reply.installations, terminals->installations()) << "the full list";
             EXPECT_EQ(reply.installations->size(), 6);
             ASSERT_TRUE(agent(QStringLiteral("grok")));
             EXPECT_TRUE(agent(QStringLiteral("grok"))->available);
             EXPECT_EQ(agent(QStringLiteral("grok"))->profile.executable, bin + QStringLiteral("/grok"));
         }},
        // Opening: the project is the request's, else the body's; the profile is one the host has.
        {N::launchTerminal, none, QStringLiteral("The terminal could not be started."), nothingOpened},
        {N::launchTerminal,
         [&] {
             RemoteActionBody body = request(std::nullopt);
             body.projectID = project(1).id;
             return std::optional(body);
         },
         QStringLiteral("result"),
         [&](const RemoteMessage &reply) {
             ASSERT_TRUE(reply.tab);
             shellTab = *reply.tab;
             ASSERT_TRUE(tab(shellTab));
             EXPECT_EQ(tab(shellTab)->projectID, project(1).id) << "the body's project";
             EXPECT_EQ(tab(shellTab)->profile, TerminalProfile::shell()) << "a login shell";
             EXPECT_TRUE(running(shellTab));
             tabCount = terminals->allTabs().size();
         }},
        {N::launchTerminal,
         [&] {
             RemoteActionBody body = request(nowhere);
             body.projectID = project(0).id;
             return std::optional(body);
         },
         QStringLiteral("The terminal could not be started."), nothingOpened},
        {N::launchTerminal, [&] { return std::optional(request(project(0).id, std::nullopt, injected(QStringLiteral("grok")))); },
         QStringLiteral("result"),
         [&](const RemoteMessage &reply) {
             ASSERT_TRUE(reply.tab);
             agentTab = *reply.tab;
             ASSERT_TRUE(tab(agentTab));
             EXPECT_EQ(tab(agentTab)->profile, agent(QStringLiteral("grok"))->profile) << "the installed agent, not the sent command";
             EXPECT_TRUE(printed(agentTab, "agent-ran-42"));
             tabCount = terminals->allTabs().size();
         }},
        // An agent the host has not installed is no profile of the host's: its sent command never runs.
        {N::launchTerminal, [&] { return std::optional(request(project(0).id, std::nullopt, injected(QStringLiteral("codex")))); },
         QStringLiteral("The terminal could not be started."), nothingOpened},
        {N::launchTerminal,
         [&] {
             return std::optional(request(project(0).id, std::nullopt, injected(QStringLiteral("custom-other"))));
         },
         QStringLiteral("The terminal could not be started."), nothingOpened},
        {N::launchTerminal,
         [&] {
             return std::optional(request(project(0).id, std::nullopt, injected(plainBash.id), base() + QStringLiteral("/linked")));
         },
         QStringLiteral("result"),
         [&](const RemoteMessage &reply) {
             ASSERT_TRUE(reply.tab && tab(*reply.tab));
             EXPECT_EQ(tab(*reply.tab)->profile, plainBash) << "the host's saved command, not the sent one";
             EXPECT_EQ(tab(*reply.tab)->directory, fileLocation(work, true)) << "the folder the link leads to";
             EXPECT_TRUE(running(*reply.tab));
             tabCount = terminals->allTabs().size();
         }},
        // Stopping, reconfiguring and starting again.
        {N::stopTerminal, none, QStringLiteral("The terminal could not be stopped.")},
        {N::stopTerminal,
         [&] { return std::optional(RemoteActionBody{.tab = shellTab}); },
         QStringLiteral("result"),
         [&](const RemoteMessage &) {
             EXPECT_FALSE(terminals->state(shellTab).isLive());
             EXPECT_FALSE(terminals->liveID(shellTab));
         }},
        {N::configureTerminal, [&] { return std::optional(request(std::nullopt, shellTab, plainBash)); },
         QStringLiteral("The terminal command could not be saved.")},
        {N::configureTerminal, [&] { return std::optional(request(std::nullopt, std::nullopt, plainBash, work)); },
         QStringLiteral("The terminal command could not be saved.")},
        // The controlling window's command sheet edits the command itself.
        {N::configureTerminal, [&] { return std::optional(request(std::nullopt, shellTab, injected(plainBash.id), work)); },
         QStringLiteral("result"),
         [&](const RemoteMessage &) { EXPECT_EQ(tab(shellTab)->profile, injected(plainBash.id)) << "the sent command is the tab's"; }},
        {N::configureTerminal,
         [&] {
             RemoteActionBody body = request(std::nullopt, std::nullopt, plainBash, work);
             body.tab = shellTab;
             return std::optional(body);
         },
         QStringLiteral("result"),
         [&](const RemoteMessage &) {
             EXPECT_EQ(tab(shellTab)->profile, plainBash);
             EXPECT_EQ(tab(shellTab)->directory, fileLocation(work, true));
         }},
        {N::startTerminal,
         [&] { return std::optional(RemoteActionBody{.tab = nowhere}); },
         QStringLiteral("The terminal could not be started.")},
        {N::startTerminal, [&] { return std::optional(request(std::nullopt, shellTab)); }, QStringLiteral("result"),
         [&](const RemoteMessage &) {
             EXPECT_TRUE(running(shellTab)) << "the request's tab";
             workspace->terminalInput("pwd\n", shellTab, generation);
             EXPECT_TRUE(printed(shellTab, work.toUtf8())) << "the reconfigured command in its folder";
         }},
        // Renaming and resizing.
        {N::renameTerminal,
         [&] { return std::optional(RemoteActionBody{.tab = bashTab}); },
         QStringLiteral("The terminal could not be renamed.")},
        {N::renameTerminal,
         [&] { return std::optional(RemoteActionBody{.value = QString(), .tab = bashTab}); },
         QStringLiteral("The terminal could not be renamed.")},
        {N::renameTerminal,
         [&] { return std::optional(RemoteActionBody{.value = QStringLiteral("Build log")}); },
         QStringLiteral("The terminal could not be renamed.")},
        {N::renameTerminal,
         [&] { return std::optional(RemoteActionBody{.value = QStringLiteral("Build log"), .tab = bashTab}); },
         QStringLiteral("result"), [&](const RemoteMessage &) { EXPECT_EQ(tab(bashTab)->title, QStringLiteral("Build log")); }},
        {N::resizeTerminal,
         [&] { return std::optional(RemoteActionBody{.tab = bashTab, .columns = 120}); },
         QStringLiteral("The terminal could not be resized.")},
        {N::resizeTerminal,
         [&] { return std::optional(RemoteActionBody{.tab = bashTab, .columns = 120, .rows = 40}); },
         QStringLiteral("result"),
         [&](const RemoteMessage &) {
             workspace->terminalInput("echo size-$(stty size | tr ' ' x)\n", bashTab, generation);
             EXPECT_TRUE(printed(bashTab, "size-40x120")) << "the pseudo-terminal has the new size";
         }},
        // What the controller shows: the tab's bell mark clears; no tab clears the mark of the shown tab.
        {N::viewTerminal,
         [&] {
             terminals->ringBell(bashTab);
             EXPECT_TRUE(terminals->bells().contains(bashTab));
             RemoteActionBody body;
             body.tab = bashTab;
             return std::optional(body);
         },
         QStringLiteral("result"),
         [&](const RemoteMessage &) {
             EXPECT_EQ(terminals->controllerViewedTab(), bashTab);
             EXPECT_FALSE(terminals->bells().contains(bashTab));
         }},
        {N::viewTerminal, none, QStringLiteral("result"), [&](const RemoteMessage &) { EXPECT_FALSE(terminals->controllerViewedTab()); }},
        // The Claude setup of a project; the model's own refusal comes back as it is.
        {N::claudeSetup,
         [&] { return std::optional(RemoteActionBody{.claude = saved}); },
         QStringLiteral("The Claude setup could not be saved.")},
        {N::claudeSetup,
         [&] { return std::optional(RemoteActionBody{.projectID = project(0).id}); },
         QStringLiteral("The Claude setup could not be saved.")},
        {N::claudeSetup,
         [&] { return std::optional(RemoteActionBody{.projectID = project(0).id, .claude = unusable}); },
         unusableText},
        {N::claudeSetup,
         [&] { return std::optional(RemoteActionBody{.projectID = project(0).id, .claude = saved}); },
         QStringLiteral("result"),
         [&](const RemoteMessage &) {
             EXPECT_EQ(terminals->claudeSetup(project(0).id), (ClaudeProjectSetup{false, QStringLiteral("Review"), QString()}));
         }},
        // Closing ends the process and removes the tab.
        {N::closeTerminal, none, QStringLiteral("The terminal could not be closed.")},
        {N::closeTerminal,
         [&] { return std::optional(RemoteActionBody{.tab = agentTab}); },
         QStringLiteral("result"),
         [&](const RemoteMessage &) {
             EXPECT_FALSE(tab(agentTab));
             EXPECT_FALSE(terminals->liveID(agentTab));
         }},
    };
    for (const Row &row : rows) {
        const std::optional<RemoteActionBody> body = row.body();
        const RemoteMessage reply = act(row.name, body);
        SCOPED_TRACE(row.name.toStdString() + " -> " + row.answer.toStdString());
        EXPECT_EQ(answer(reply), row.answer);
        if (row.then && answer(reply) == row.answer) row.then(reply);
    }

    // Without the terminals model each action answers with its own text, and viewing does nothing.
    RemoteActionBody full;
    full.tab = bashTab;
    full.projectID = project(0).id;
    full.value = QStringLiteral("Other");
    full.columns = 80;
    full.rows = 24;
    full.claude = saved;
    full.terminal = request(project(0).id, bashTab, plainBash, work).terminal;
    const std::vector<std::pair<QString, QString>> gone = {
        {N::discoverTerminals, QStringLiteral("Terminals are unavailable.")},
        {N::launchTerminal, QStringLiteral("The terminal could not be started.")},
        {N::startTerminal, QStringLiteral("The terminal could not be started.")},
        {N::stopTerminal, QStringLiteral("The terminal could not be stopped.")},
        {N::closeTerminal, QStringLiteral("The terminal could not be closed.")},
        {N::renameTerminal, QStringLiteral("The terminal could not be renamed.")},
        {N::resizeTerminal, QStringLiteral("The terminal could not be resized.")},
        {N::viewTerminal, QStringLiteral("result")},
        {N::configureTerminal, QStringLiteral("The terminal command could not be saved.")},
        {N::claudeSetup, QStringLiteral("The Claude setup could not be saved.")},
    };
    workspace->terminals = nullptr;
    for (const auto &[name, text] : gone) EXPECT_EQ(answer(act(name, full)), text) << name.toStdString();
    workspace->terminals = terminals.get();
    EXPECT_EQ(tab(bashTab)->title, QStringLiteral("Build log"));
    EXPECT_TRUE(terminals->liveID(bashTab));

    EXPECT_FALSE(model->remoteLink()->acceptingHostActions);
    EXPECT_TRUE(model->remoteLink()->actions.empty()) << "nothing was handed back as a controller's action";
    QDirIterator files(base(), {QStringLiteral("pwned")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
}

} // namespace remote_host
