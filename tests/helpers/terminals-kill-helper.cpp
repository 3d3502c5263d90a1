// The terminals model as the application runs it, for a test that kills it with agents running:
//   terminals-kill-helper DATA LEDGERS ORVANE CLAUDE HOME PROJECT PROJECT_ID
// It opens an owned-process ledger in LEDGERS and a terminals model keeping its file in DATA, on a terminal
// host bootstrapped through ORVANE with HOME as the terminals' home, and opens three tabs running CLAUDE
// (played by the agent stand-in) in PROJECT's folder. Once each has reported its conversation it stops the
// third, prints "ready" and the three tabs as "TAB CONVERSATION" pairs on one line, and kills itself.
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "../TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <csignal>
#include <cstdio>

using namespace orvane;

namespace {

// Runs the event loop until `done` holds; exits with 3 and `what` when it does not within a minute.
void spinUntil(const std::function<bool()> &done, const char *what)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "timed out waiting for %s\n", what);
            std::exit(3);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 8) {
        std::fprintf(stderr, "usage: terminals-kill-helper DATA LEDGERS ORVANE CLAUDE HOME PROJECT PROJECT_ID\n");
        return 2;
    }
    const QStringList arguments = application.arguments();
    OwnedProcessLedger::setShared(OwnedProcessLedger::open(arguments[2], *ProcessRecord::current(QStringLiteral("Orvane")),
                                                           std::chrono::milliseconds(0)));

    TerminalDiscovery::System system = TerminalDiscovery::System::live();
    system.home = arguments[5];
    system.shell = QStringLiteral("/bin/false"); // no login shell to ask: the environment below
    system.environment = {{QStringLiteral("HOME"), arguments[5]},
                          {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                          {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
                          {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
    TerminalSessionTiming timing;
    // The tests' sanitized bootstrap may take long to start a command on a busy machine.
    timing.startLimit = std::chrono::seconds(60);
    timing.sampleInterval = std::chrono::milliseconds(10);
    timing.conversationInterval = std::chrono::milliseconds(10);
    TerminalHost host(arguments[3], TerminalHost::liveSessions(timing), std::make_shared<TerminalDiscovery>(system));

    AppTerminals model(QUrl::fromLocalFile(arguments[1]), false, TerminalServices::host(host));
    model.prepareOutput = [](const QUuid &) -> AppTerminals::OutputSink {
        return [](const QByteArray &, std::function<void()> completion) { completion(); };
    };
    model.restoreTabs();
    const CatalogEntry project(QUuid(arguments[7]), ProjectContainer(QUrl::fromLocalFile(arguments[6] + QStringLiteral("/App.xcodeproj"))),
                               CatalogSelection{});
    const TerminalProfile claude{QStringLiteral("claude"), QStringLiteral("Claude"), arguments[4], {}};
    QList<QUuid> tabs;
    for (int i = 0; i < 3; ++i) {
        const std::optional<QUuid> tab = model.openTab(claude, project, std::nullopt, std::nullopt);
        if (!tab) return 4;
        tabs.append(*tab);
    }
    spinUntil(
        [&] {
            const QList<ProjectTerminal> saved = model.tabs(project.id);
            return std::all_of(saved.cbegin(), saved.cend(), [](const ProjectTerminal &tab) { return tab.conversation && tab.restoreOnLaunch == true; });
        },
        "the conversations");
    testing_support::waitFor(model.stop(tabs[2]));
    if (model.state(tabs[2]).isLive()) return 5;

    std::printf("ready");
    for (const ProjectTerminal &tab : model.tabs(project.id))
        std::printf(" %s %s", qPrintable(tab.id.toString(QUuid::WithoutBraces)), qPrintable(tab.conversation->id));
    std::printf("\n");
    std::fflush(stdout);
    std::raise(SIGKILL);
}
