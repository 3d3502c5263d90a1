// The terminals model over a real terminal host: a shell typed into through the model.
#include "OrvaneHarnessCore/Terminals/TerminalSessionSupport.h"

#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

using namespace orvane;
using namespace terminaltest;

TEST(TerminalsRealHost, ABashTabAnswersWhatIsTypedAndShutdownLeavesNothing)
{
    Folder folder;
    const QString home = folder.makeFolder(QStringLiteral("home"));
    SharedLedger ledger(folder.makeFolder(QStringLiteral("ledger")));
    TerminalDiscovery::System system = TerminalDiscovery::System::live();
    system.home = home;
    system.shell = QStringLiteral("/bin/false"); // no login shell to ask: the environment below
    system.environment = terminalEnvironment(home);
    TerminalHost host(orvanePath, TerminalHost::liveSessions(quickTiming()), std::make_shared<TerminalDiscovery>(system));

    AppTerminals model(folder.url(QStringLiteral("data")), false, TerminalServices::host(host));
    struct Screen {
        std::mutex lock;
        QByteArray bytes;
    };
    const auto screen = std::make_shared<Screen>();
    model.prepareOutput = [screen](const QUuid &) -> AppTerminals::OutputSink {
        return [screen](const QByteArray &chunk, std::function<void()> completion) {
            {
                std::lock_guard guard(screen->lock);
                screen->bytes += chunk;
            }
            completion();
        };
    };
    auto shown = [screen] {
        std::lock_guard guard(screen->lock);
        return screen->bytes;
    };
    model.restoreTabs();
    const CatalogEntry project(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(folder.path(QStringLiteral("App.xcodeproj")))),
                               CatalogSelection{});
    const TerminalProfile bash{QStringLiteral("custom-bash"), QStringLiteral("Bash"), QStringLiteral("/bin/bash"),
                               {QStringLiteral("--norc"), QStringLiteral("--noprofile")}};
    const std::optional<QUuid> tab = model.openTab(bash, project, folder.url(), std::nullopt);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.state(*tab) == TerminalTabState::running(); }));
    model.input("echo $((6*7))\n", *tab);
    ASSERT_TRUE(testing_support::spinUntil([&] { return shown().contains("42\r\n"); }, 5000)) << shown().toStdString();
    EXPECT_TRUE(model.outputRelay().kept(*tab).contains("42")) << "the relay keeps what the view was given";
    std::vector<pid_t> pids;
    for (const int pid : ledger.listed()) pids.push_back(pid);
    EXPECT_FALSE(pids.empty());

    testing_support::waitFor(model.shutdown());
    EXPECT_FALSE(model.state(*tab).isLive());
    for (const pid_t pid : pids) EXPECT_FALSE(running(pid)) << pid;
    EXPECT_TRUE(eventually([&] { return ledger.listed().empty(); }));
}
