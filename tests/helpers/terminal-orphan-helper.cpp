// Starts a project terminal and then dies by SIGKILL, leaving the terminal's processes behind:
//   terminal-orphan-helper LEDGER_FOLDER ORVANE_PATH WORKING_FOLDER
// It opens an owned-process ledger in LEDGER_FOLDER, starts a terminal (through ORVANE_PATH's
// "terminal-bootstrap" mode) whose command ignores HUP and TERM and forks a grandchild that does too,
// waits until the ledger file lists both, prints "listed PID PID" and kills itself.
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/InteractiveTerminalSession.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

using namespace orvane;

int main(int argc, char **argv)
{
    if (argc != 4) return 64;
    QCoreApplication application(argc, argv);
    const QString ledgerFolder = QString::fromLocal8Bit(argv[1]);
    auto ledger = OwnedProcessLedger::open(ledgerFolder, *ProcessRecord::current(QStringLiteral("Orvane")),
                                           std::chrono::milliseconds(0));
    OwnedProcessLedger::setShared(ledger);

    TerminalSessionTiming timing;
    timing.sampleInterval = std::chrono::milliseconds(10);
    const TerminalLaunch launch{QUuid::createUuid(), QUuid::createUuid(),
                                TerminalProfile{QStringLiteral("custom-orphan"), QStringLiteral("Orphan"), QStringLiteral("/bin/sh"),
                                                {QStringLiteral("-c"),
                                                 QStringLiteral("trap '' HUP TERM; (trap '' HUP TERM; exec sleep 1000) & wait")}},
                                fileLocation(QString::fromLocal8Bit(argv[3]), true), 80, 24, std::nullopt, std::nullopt};
    const QMap<QString, QString> environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    auto session = InteractiveTerminalSession::create(
        launch, environment, QString::fromLocal8Bit(argv[2]),
        [](const QByteArray &, std::uint64_t, const TerminalSession::Acknowledge &acknowledge) { acknowledge(); },
        [](const TerminalState &) {}, timing);
    session->startReading();

    for (;;) {
        QFile file(ledger->path());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray data = file.readAll();
            const auto parsed = nlohmann::json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
            if (!parsed.is_discarded() && parsed.contains("processes") && parsed["processes"].size() == 2) {
                std::printf("listed");
                for (const auto &record : parsed["processes"]) std::printf(" %d", record.value("pid", 0));
                std::printf("\n");
                std::fflush(stdout);
                std::raise(SIGKILL);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
