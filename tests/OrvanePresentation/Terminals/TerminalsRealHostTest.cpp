// The terminals model over a real terminal host: a shell typed into through the model.
#include "OrvaneHarnessCore/Terminals/TerminalSessionSupport.h"

#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <csignal>

using namespace orvane;
using namespace terminaltest;

namespace {

// A model over a real host with a scratch HOME and ledger; its sink keeps what the terminals show.
struct RealModel {
    Folder folder;
    QString home = folder.makeFolder(QStringLiteral("home"));
    SharedLedger ledger{folder.makeFolder(QStringLiteral("ledger"))};
    std::mutex lock;
    QByteArray screen;
    std::shared_ptr<InteractiveTerminalSession> lastSession;
    TerminalHost host{orvanePath, sessions(), std::make_shared<TerminalDiscovery>(system())};
    AppTerminals model{folder.url(QStringLiteral("data")), false, TerminalServices::host(host)};
    const CatalogEntry project{QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(folder.path(QStringLiteral("App.xcodeproj")))),
                               CatalogSelection{}};

    RealModel()
    {
        model.prepareOutput = [this](const QUuid &) -> AppTerminals::OutputSink {
            return [this](const QByteArray &chunk, std::function<void()> completion) {
                {
                    std::lock_guard guard(lock);
                    screen += chunk;
                }
                completion();
            };
        };
        model.restoreTabs();
    }
    // A test that stopped early still ends its terminals.
    ~RealModel()
    {
        if (!model.quitting()) testing_support::waitFor(model.shutdown());
    }

    TerminalDiscovery::System system() const
    {
        TerminalDiscovery::System system = TerminalDiscovery::System::live();
        system.home = home;
        system.shell = QStringLiteral("/bin/false"); // no login shell to ask: the environment below
        system.environment = terminalEnvironment(home);
        return system;
    }
    // Live sessions, the last one kept for the test to ask; their commands end at the hang-up.
    TerminalHost::SessionFactory sessions()
    {
        return [this, live = TerminalHost::liveSessions(hangupTiming())](
                   const TerminalLaunch &launch, const QMap<QString, QString> &environment, const QString &bootstrap,
                   TerminalSession::Output output, TerminalSession::StateReport state) {
            std::shared_ptr<TerminalSession> session = live(launch, environment, bootstrap, std::move(output), std::move(state));
            std::lock_guard guard(lock);
            lastSession = std::dynamic_pointer_cast<InteractiveTerminalSession>(session);
            return session;
        };
    }
    QByteArray shown()
    {
        std::lock_guard guard(lock);
        return screen;
    }
    std::shared_ptr<InteractiveTerminalSession> session()
    {
        std::lock_guard guard(lock);
        return lastSession;
    }
    // The tab once it runs; a tab that could not start ends the wait and says why.
    std::optional<QUuid> runningTab(const TerminalProfile &profile)
    {
        const std::optional<QUuid> tab = model.openTab(profile, project, folder.url(), std::nullopt);
        const auto kind = [&] { return model.state(*tab).kind(); };
        using Kind = TerminalTabState::Kind;
        if (!tab || !testing_support::spinUntil([&] { return kind() == Kind::running || kind() == Kind::failed || kind() == Kind::exited; }))
            return std::nullopt;
        EXPECT_EQ(kind(), Kind::running) << model.state(*tab).label().toStdString() << ": "
                                         << model.state(*tab).failureMessage().value_or(QString()).toStdString();
        return kind() == Kind::running ? tab : std::nullopt;
    }
};

} // namespace

TEST(TerminalsRealHost, ABashTabAnswersWhatIsTypedAndShutdownLeavesNothing)
{
    RealModel real;
    AppTerminals &model = real.model;
    const TerminalProfile bash{QStringLiteral("custom-bash"), QStringLiteral("Bash"), QStringLiteral("/bin/bash"),
                               {QStringLiteral("--norc"), QStringLiteral("--noprofile")}};
    const std::optional<QUuid> tab = real.runningTab(bash);
    const std::optional<QUuid> other = real.runningTab(bash);
    ASSERT_TRUE(tab && other);
    model.input("echo $((6*7))\n", *tab);
    ASSERT_TRUE(testing_support::spinUntil([&] { return real.shown().contains("42\r\n"); })) << real.shown().toStdString();
    EXPECT_TRUE(model.outputRelay().output(*tab).contains("42")) << "the relay keeps what the view was given";
    std::vector<pid_t> pids;
    for (const int pid : real.ledger.listed()) pids.push_back(pid);
    EXPECT_FALSE(pids.empty());

    // A quit marks every terminal stopping before the first of them has ended.
    QStringList changes;
    QObject::connect(&model, &AppTerminals::statesChanged, [&] {
        for (const QUuid &id : {*tab, *other}) {
            const QString change = (id == *tab ? QStringLiteral("first ") : QStringLiteral("other "))
                + (model.state(id) == TerminalTabState::stopping() ? QStringLiteral("stopping") : QStringLiteral("ended"));
            if (!model.state(id).isLive() || model.state(id) == TerminalTabState::stopping())
                if (!changes.contains(change)) changes.push_back(change);
        }
    });
    testing_support::waitFor(model.shutdown());
    ASSERT_EQ(changes.size(), 4) << changes.join(QStringLiteral(", ")).toStdString();
    QStringList firstTwo = changes.mid(0, 2);
    firstTwo.sort();
    EXPECT_EQ(firstTwo, QStringList({QStringLiteral("first stopping"), QStringLiteral("other stopping")}))
        << changes.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(model.state(*tab).isLive());
    for (const pid_t pid : pids) EXPECT_FALSE(running(pid)) << pid;
    EXPECT_TRUE(eventually([&] { return real.ledger.listed().empty(); }));
}

// Pastes of 1 MiB each, the model's whole queue, four times the terminal session's queue in all: the
// drain waits for the terminal to read instead of failing with a full session queue.
TEST(TerminalsRealHost, PastesBeyondTheSessionQueueWaitForASlowReaderAndArriveWhole)
{
    RealModel real;
    AppTerminals &model = real.model;
    const QByteArray text = numberedLines(4 * AppTerminals::inputLimit);
    const GatedReader reader(real.folder.path(), text.size());
    const std::optional<QUuid> tab = real.runningTab(reader.profile());
    ASSERT_TRUE(tab);
    ASSERT_TRUE(testing_support::spinUntil([&] { return real.shown().contains("ready"); }));
    const std::shared_ptr<InteractiveTerminalSession> session = real.session();
    ASSERT_TRUE(session);
    auto issue = [&] { return model.issue().value_or(QStringLiteral("<none>")).toStdString(); };
    auto handedOn = [&] { return testing_support::spinUntil([&] { return model.issue() || model.pendingInput(*tab) == 0; }); };

    // Nothing is read yet: the first paste fills the session's queue, the second must wait in the drain.
    model.input(text.left(AppTerminals::inputLimit), *tab);
    ASSERT_TRUE(handedOn());
    model.input(text.mid(AppTerminals::inputLimit, AppTerminals::inputLimit), *tab);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.issue() || testing_support::waitFor(session->waitingInput()) > 0; }));
    ASSERT_FALSE(model.issue()) << issue();

    reader.open();
    for (int part = 2; part < 4; ++part) {
        ASSERT_TRUE(handedOn());
        ASSERT_FALSE(model.issue()) << issue();
        model.input(text.mid(part * AppTerminals::inputLimit, AppTerminals::inputLimit), *tab);
    }
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.issue() || real.shown().contains("done"); }));
    EXPECT_FALSE(model.issue()) << issue();
    const QByteArray received = reader.received();
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text) << "the first difference at byte "
                                  << std::mismatch(received.begin(), received.end(), text.begin(), text.end()).first - received.begin();
    testing_support::waitFor(model.shutdown());
}

// Stopping, closing and quitting hang a shell up as closing a terminal window does: bash saves what
// was typed into its history file and ends as SIGHUP ends it, not killed.
TEST(TerminalsRealHost, AStoppedAClosedAndAQuitTimeShellEachSaveTheirHistory)
{
    RealModel real;
    AppTerminals &model = real.model;
    auto shell = [&](const QString &name) {
        // Each tab its own scratch history file.
        return TerminalProfile{QStringLiteral("custom-") + name, name, QStringLiteral("/usr/bin/env"),
                               {QStringLiteral("HISTFILE=") + real.folder.path(name + QStringLiteral(".history")), QStringLiteral("PS1=$ "),
                                QStringLiteral("/bin/bash"), QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")}};
    };
    const QStringList names = {QStringLiteral("stopped"), QStringLiteral("closed"), QStringLiteral("quit")};
    std::vector<QUuid> tabs;
    for (const QString &name : names) {
        const std::optional<QUuid> tab = real.runningTab(shell(name));
        ASSERT_TRUE(tab) << name.toStdString();
        tabs.push_back(*tab);
        model.input("echo typed-in-" + name.toUtf8() + "\r", *tab);
        // What echo wrote, at the start of a line (the typed line starts with the prompt).
        ASSERT_TRUE(testing_support::spinUntil([&] { return real.shown().contains("\rtyped-in-" + name.toUtf8() + "\r\n"); }))
            << real.shown().toStdString();
    }
    auto history = [&](const QString &name) { return contents(real.folder.path(name + QStringLiteral(".history"))); };

    testing_support::waitFor(model.stop(tabs[0]));
    EXPECT_EQ(history(QStringLiteral("stopped")), QByteArray("echo typed-in-stopped\n"));
    EXPECT_EQ(model.state(tabs[0]), TerminalTabState::exited(128 + SIGHUP)) << "bash ended as a hang-up ends it, not killed";

    testing_support::waitFor(model.close(tabs[1]));
    EXPECT_EQ(history(QStringLiteral("closed")), QByteArray("echo typed-in-closed\n"));

    testing_support::waitFor(model.shutdown());
    EXPECT_EQ(history(QStringLiteral("quit")), QByteArray("echo typed-in-quit\n"));
    EXPECT_EQ(model.state(tabs[2]), TerminalTabState::exited(128 + SIGHUP));
}
