#pragma once
// The host workspace on the real window models (copies of the Sample, the notes, the navigation, a
// terminals model over a scripted terminal host) and a scripted controller on the other end of a
// connected socket pair: the test hands the host what the controller sends and reads what the host
// writes on the wire.
#include "Orvane/Remote/RemoteControlChannel.h"
#include "Orvane/Remote/RemoteHostWorkspace.h"
#include "Orvane/Window/WindowFixture.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/Remote/RemoteActionName.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "OrvaneHarnessCore/Terminals/TerminalStartSupport.h"
#include "OrvanePresentation/Terminals/TerminalsFixture.h"
#include "TavrinRemote/RemoteConnection.h"

#include <QtCore/QDir>

#include <sys/socket.h>

#include <variant>

namespace remote_host {

using namespace orvane;
using namespace window_fixture;
using terminalsmodel::ScriptedHost;

// The controller's end: every item the host writes, in wire order, read by a loop of its own.
class ScriptedController {
public:
    explicit ScriptedController(std::shared_ptr<tavrin::RemoteConnection> connection) : m_connection(std::move(connection))
    {
        m_reading = read(m_connection, m_state);
    }
    ~ScriptedController()
    {
        m_connection->close();
        testing_support::spinUntil([this] { return m_state->ended; });
    }

    std::vector<RemoteMessage> messages() const
    {
        std::vector<RemoteMessage> found;
        for (const RemoteInbound &item : m_state->items)
            if (const auto *message = std::get_if<RemoteMessage>(&item.item)) found.push_back(*message);
        return found;
    }
    std::vector<RemoteInbound::TerminalOutput> output() const
    {
        std::vector<RemoteInbound::TerminalOutput> found;
        for (const RemoteInbound &item : m_state->items)
            if (const auto *frame = std::get_if<RemoteInbound::TerminalOutput>(&item.item)) found.push_back(*frame);
        return found;
    }
    // Every output byte of `tab` received so far.
    QByteArray outputOf(const QUuid &tab) const
    {
        QByteArray bytes;
        for (const RemoteInbound::TerminalOutput &frame : output())
            if (frame.terminal == tab) bytes += frame.data;
        return bytes;
    }
    std::size_t itemCount() const { return m_state->items.size(); }
    // The reply to the action with `id`, once it came.
    std::optional<RemoteMessage> reply(const QString &id) const
    {
        for (const RemoteMessage &message : messages())
            if ((message.kind == RemoteMessage::Kind::result || message.kind == RemoteMessage::Kind::error) && message.id == id) return message;
        return std::nullopt;
    }

private:
    struct State {
        std::vector<RemoteInbound> items;
        bool ended = false;
    };
    static QCoro::Task<> read(std::shared_ptr<tavrin::RemoteConnection> connection, std::shared_ptr<State> state)
    {
        RemoteConnectionSource source(connection);
        RemoteMessageReader reader;
        try {
            for (;;) state->items.push_back(co_await reader.next(source));
        } catch (...) {
        }
        state->ended = true;
    }

    std::shared_ptr<tavrin::RemoteConnection> m_connection;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QCoro::Task<> m_reading;
};

class RemoteHostTest : public WindowTest {
protected:
    std::shared_ptr<ScriptedHost> terminalHost = std::make_shared<ScriptedHost>();
    // A real terminal host a test may hand openHost(); it outlives the terminals model.
    std::unique_ptr<TerminalHost> liveTerminalHost;
    std::unique_ptr<AppGit> git;
    std::unique_ptr<RemoteHostWorkspace> workspace;
    std::unique_ptr<ScriptedController> controller;
    QStringList logged;
    QUuid generation;
    bool current = true;
    int nextID = 0;

    // The window's models on two copies of the Sample, the first selected; terminals on the scripted
    // host unless `services` names another.
    void openHost(bool selectFirst = true, std::optional<TerminalServices> services = std::nullopt)
    {
        openModel({sampleCopy(QStringLiteral("a")), sampleCopy(QStringLiteral("b"))}, selectFirst);
        model->setRemoteLink(std::make_shared<RemoteWorkspaceLink>());
        terminals = std::make_unique<AppTerminals>(fileLocation(root(), true), false,
                                                   services ? *services : terminalHost->services(terminalHost));
        terminals->restoreTabs();
        // No view shows the output here: every chunk is taken at once.
        terminals->prepareOutput = [](const QUuid &) -> AppTerminals::OutputSink {
            return [](const QByteArray &, std::function<void()> completion) { completion(); };
        };
        content = std::make_unique<AppProjectContent>(fileLocation(root(), true), contentKeys);
        testing_support::waitFor(content->load());
        git = std::make_unique<AppGit>();
        workspace = std::make_unique<RemoteHostWorkspace>([this](const QString &line) { logged << line; }, RemoteHostTiming{std::chrono::milliseconds(5)});
        workspace->model = model.get();
        workspace->terminals = terminals.get();
        workspace->notes = content.get();
        workspace->git = git.get();
        workspace->navigation = &navigation;
    }

    // The window's models with terminals on a real terminal host: tabs run on pseudo-terminals, with a
    // scratch home, no login shell asked, and agent tools looked for in `searchFolders` only.
    void openLiveHost(const QStringList &searchFolders = {})
    {
        const QString home = base() + QStringLiteral("/home");
        QDir().mkpath(home);
        TerminalDiscovery::System system = TerminalDiscovery::System::live();
        system.home = home;
        system.shell = QStringLiteral("/bin/false");
        system.environment = {{QStringLiteral("HOME"), home},
                              {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                              {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
                              {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
        system.pathFolders = {};
        system.searchFolders = searchFolders;
        liveTerminalHost = std::make_unique<TerminalHost>(QStringLiteral(ORVANE_EXECUTABLE_PATH), terminaltest::patientSessions(),
                                                          std::make_shared<TerminalDiscovery>(system));
        openHost(true, TerminalServices::host(*liveTerminalHost));
    }

    // A bash without start-up files, saved on a tab as a host's own custom command.
    const TerminalProfile plainBash{QStringLiteral("custom-bash"), QStringLiteral("Bash"), QStringLiteral("/bin/bash"),
                                    {QStringLiteral("--norc"), QStringLiteral("--noprofile")}};

    // A new controller on a fresh socket pair; the earlier one, if any, stays open.
    std::unique_ptr<ScriptedController> connect(const QString &computerName = QStringLiteral("Studio"))
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        auto other = std::make_unique<ScriptedController>(tavrin::RemoteConnection::make(fds[1], QStringLiteral("peer")));
        generation = workspace->attach(tavrin::RemoteConnection::make(fds[0], QStringLiteral("controller")), computerName,
                                       [this] { return current; });
        return other;
    }
    void attachController(const QString &computerName = QStringLiteral("Studio"))
    {
        controller = connect(computerName);
        hand(RemoteMessage(RemoteMessage::Kind::attach));
        ASSERT_TRUE(spinUntil([&] { return !controller->messages().empty(); }));
        ASSERT_EQ(controller->messages().front().kind, RemoteMessage::Kind::snapshot);
    }

    void hand(const RemoteMessage &message) { testing_support::waitFor(workspace->handle(message, generation)); }
    RemoteMessage actionMessage(const std::optional<QString> &name, const std::optional<RemoteActionBody> &body = std::nullopt)
    {
        RemoteMessage message(RemoteMessage::Kind::action);
        message.id = QStringLiteral("a%1").arg(++nextID);
        message.name = name;
        message.body = body;
        return message;
    }
    // Sends the action and returns its reply once it came.
    RemoteMessage act(const RemoteMessage &message)
    {
        hand(message);
        EXPECT_TRUE(spinUntil([&] { return controller->reply(*message.id).has_value(); })) << message.name->toStdString();
        return controller->reply(*message.id).value_or(RemoteMessage());
    }
    RemoteMessage act(const QString &name, const std::optional<RemoteActionBody> &body = std::nullopt) { return act(actionMessage(name, body)); }
    // The error text of a reply, or "result".
    static QString answer(const RemoteMessage &reply)
    {
        return reply.kind == RemoteMessage::Kind::error ? reply.message.value_or(QString()) : QStringLiteral("result");
    }
    // Lets every queued patch run.
    void settle()
    {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    void TearDown() override
    {
        if (workspace) {
            workspace->detach(generation);
            testing_support::waitFor(workspace->shutdown());
        }
        controller.reset();
        workspace.reset();
        if (terminals && !terminals->quitting()) testing_support::waitFor(terminals->shutdown());
        if (git && !git->quitting()) testing_support::waitFor(git->shutdown());
        git.reset();
        terminals.reset();
        WindowTest::TearDown();
    }
};

} // namespace remote_host
