// Starts a project terminal and then dies by SIGKILL, leaving the terminal's processes behind:
//   terminal-orphan-helper LEDGER_FOLDER ORVANE_PATH WORKING_FOLDER [job DELAY_MS]
// It opens an owned-process ledger in LEDGER_FOLDER and starts a terminal (through ORVANE_PATH's
// "terminal-bootstrap" mode).
// - Without "job", the terminal's command ignores HUP and TERM and forks a grandchild that does too; the
//   helper waits until the ledger file lists both, prints "listed PID PID" and kills itself.
// - With "job", the command starts a job that ignores HUP and TERM and whose parent exits at once (its pid
//   goes to WORKING_FOLDER/job.pid), prints "started" and goes on as a plain sleep; the helper kills itself
//   DELAY_MS milliseconds after it has read "started", sampling descendants at the usual period.
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/InteractiveTerminalSession.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace orvane;

int main(int argc, char **argv)
{
    const bool job = argc == 6 && QByteArray(argv[4]) == "job";
    if (argc != 4 && !job) return 64;
    QCoreApplication application(argc, argv);
    const QString ledgerFolder = QString::fromLocal8Bit(argv[1]);
    auto ledger = OwnedProcessLedger::open(ledgerFolder, *ProcessRecord::current(QStringLiteral("Orvane")),
                                           std::chrono::milliseconds(0));
    OwnedProcessLedger::setShared(ledger);

    TerminalSessionTiming timing;
    // The tests' sanitized bootstrap may take long to start a command on a busy machine.
    timing.startLimit = std::chrono::seconds(60);
    if (!job) timing.sampleInterval = std::chrono::milliseconds(10);
    const QString command = job ? QStringLiteral("(trap '' HUP TERM; exec sleep 1000 & echo $! > job.pid); echo started; exec sleep 2000")
                                : QStringLiteral("trap '' HUP TERM; (trap '' HUP TERM; exec sleep 1000) & wait");
    const TerminalLaunch launch{QUuid::createUuid(), QUuid::createUuid(),
                                TerminalProfile{QStringLiteral("custom-orphan"), QStringLiteral("Orphan"), QStringLiteral("/bin/sh"),
                                                {QStringLiteral("-c"), command}},
                                fileLocation(QString::fromLocal8Bit(argv[3]), true), 80, 24, std::nullopt, std::nullopt};
    const QMap<QString, QString> environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    std::mutex lock;
    QByteArray output;
    auto session = InteractiveTerminalSession::create(
        launch, environment, QString::fromLocal8Bit(argv[2]),
        [&](const QByteArray &chunk, std::uint64_t, const TerminalSession::Acknowledge &acknowledge) {
            {
                std::lock_guard guard(lock);
                output += chunk;
            }
            acknowledge();
        },
        [](const TerminalState &) {}, timing);
    session->startReading();

    if (job) {
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (output.contains("started")) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[5])));
        std::raise(SIGKILL);
    }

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
