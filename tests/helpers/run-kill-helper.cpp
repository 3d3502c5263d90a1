// The application model as the program runs it, for a test that kills it mid-run: `run-kill-helper ROOT
// PROJECT` opens the data root (its owned-process ledger included), opens the project, builds and runs
// it, and once the run is running and its console shows the application's output prints the run's
// identifier on a line. Then it waits to be killed.
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

#include <cstdio>

using namespace orvane;
using namespace std::chrono_literals;

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: run-kill-helper ROOT PROJECT\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString project = QString::fromLocal8Bit(argv[2]);
    OwnedProcessLedger::setShared(OwnedProcessLedger::open(root + QStringLiteral("/owned-processes")));

    OrvaneAppModel::Timing timing;
    timing.consoleRefreshInterval = 20ms;
    timing.historyRefreshInterval = 50ms;
    OrvaneAppModel model(fileLocation(root, true), QMap<QString, QString>{}, AppServices::live(BringForwardTiming{5, 1ms}), timing);
    model.open({QStringLiteral("orvane"), QStringLiteral("--open-project"), project});

    bool started = false, told = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!started && model.canBuildAndRun()) {
            started = true;
            model.buildAndRun();
        }
        const std::optional<QString> run = model.activeSessionID();
        if (told || !run || model.activeState() != AppRunState::running) return;
        const bool ticking = std::any_of(model.records().cbegin(), model.records().cend(),
                                         [](const ConsoleRecord &record) { return record.text.startsWith(QLatin1String("tick")); });
        if (!ticking) return;
        told = true;
        std::printf("%s\n", run->toUtf8().constData());
        std::fflush(stdout);
    });
    poll.start(10);
    return application.exec();
}
