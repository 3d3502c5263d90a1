// orvane-selftest: builds the fixture application for a connected device, runs one scenario on it and
// exits 0 only when the run passed.
//
//   orvane-selftest --device NAME --output FOLDER [--scenario logging] [--count 3] [--delay-ms 0]
//                   [--timeout 60] [--build-timeout 600] [--project PATH.xcodeproj] [--developer-dir DIR]
//
// Like the application, it records the processes it starts in a ledger ("owned-processes" in the
// output folder) and, before it starts, stops what an earlier run that was killed left there.
#include "OrvaneHarnessCore/Build/FixtureBuild.h"
#include "OrvaneHarnessCore/Process/DeveloperFolder.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/Cancellation.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <csignal>
#include <cstdio>
#include <thread>

namespace {

constexpr int usageStatus = 64;

const char usageText[] =
    "usage: orvane-selftest --device NAME --output FOLDER [--scenario NAME] [--count N] [--delay-ms MS]\n"
    "                       [--timeout SECONDS] [--build-timeout SECONDS] [--project PATH.xcodeproj]\n"
    "                       [--developer-dir DIR]\n";

void usage(const char *problem)
{
    std::fprintf(stderr, "orvane-selftest: %s\n%s", problem, usageText);
}

void printLine(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Opens this run's ledger and stops what killed earlier runs left in the same folder.
std::shared_ptr<orvane::OwnedProcessLedger> takeOverLedger(const QString &folder)
{
    std::shared_ptr<orvane::OwnedProcessLedger> ledger;
    try {
        ledger = orvane::OwnedProcessLedger::open(folder);
    } catch (...) {
        std::fprintf(stderr, "orvane-selftest: cannot record owned processes: %s\n",
                     platform::errorDescription(std::current_exception()).toUtf8().constData());
    }
    orvane::OwnedProcessLedger::setShared(ledger);
    const orvane::OwnedProcessReaper reaper(folder, ledger ? std::optional(ledger->owner()) : orvane::ProcessRecord::current(QStringLiteral("Orvane")));
    const orvane::OwnedProcessReaper::Report report = reaper.reap();
    for (const orvane::ProcessRecord &record : report.stopped)
        printLine(QStringLiteral("Stopped an earlier run's ") + record.role + QStringLiteral(", process ") + record.key());
    for (const orvane::ProcessRecord &record : report.remaining)
        printLine(QStringLiteral("An earlier run's ") + record.role + QStringLiteral(" still runs, process ") + record.key());
    for (const QString &issue : report.issues) std::fprintf(stderr, "orvane-selftest: %s\n", issue.toUtf8().constData());
    return ledger;
}

bool readNumber(const QString &text, double *value)
{
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok;
}

bool readInteger(const QString &text, qint64 *value)
{
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

// Interrupts end the run through its cancellation, so the harness still cleans up what it started.
void watchInterrupts(const platform::Cancellation &cancellation)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, cancellation] {
        int received = 0;
        sigwait(&signals, &received);
        std::fputs("orvane-selftest: interrupted, cleaning up\n", stderr);
        cancellation.cancel();
    }).detach();
}

} // namespace

int main(int argc, char **argv)
{
    // The tools are found next to this program.
    QCoreApplication application(argc, argv);
    QString device;
    QString output;
    QString scenario = QStringLiteral("logging");
    QString project = QStringLiteral(ORVANE_FIXTURE_PROJECT);
    QString developer = qEnvironmentVariable("DEVELOPER_DIR", orvane::DeveloperFolder::defaultLocation());
    qint64 count = 3;
    qint64 delay = 0;
    double timeout = 60;
    double buildTimeout = 600;

    for (int i = 1; i < argc; ++i) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (option == QLatin1String("--help")) {
            std::fputs("orvane-selftest: builds the self-test fixture for a connected device and runs one scenario on it\n", stdout);
            std::fputs(usageText, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            usage(("missing value for " + option.toStdString()).c_str());
            return usageStatus;
        }
        const QString value = QString::fromLocal8Bit(argv[++i]);
        bool ok = true;
        if (option == QLatin1String("--device")) device = value;
        else if (option == QLatin1String("--output")) output = value;
        else if (option == QLatin1String("--scenario")) scenario = value;
        else if (option == QLatin1String("--project")) project = value;
        else if (option == QLatin1String("--developer-dir")) developer = value;
        else if (option == QLatin1String("--count")) ok = readInteger(value, &count);
        else if (option == QLatin1String("--delay-ms")) ok = readInteger(value, &delay);
        else if (option == QLatin1String("--timeout")) ok = readNumber(value, &timeout);
        else if (option == QLatin1String("--build-timeout")) ok = readNumber(value, &buildTimeout);
        else {
            usage(("unknown option " + option.toStdString()).c_str());
            return usageStatus;
        }
        if (!ok) {
            usage(("not a number for " + option.toStdString()).c_str());
            return usageStatus;
        }
    }
    if (device.isEmpty() || output.isEmpty()) {
        usage("--device and --output are required");
        return usageStatus;
    }

    const platform::Cancellation cancellation;
    watchInterrupts(cancellation);
    const QString outputFolder = orvane::standardizedPath(output);
    // What earlier runs left open to others in the output folder becomes the user's alone.
    platform::restrictToOwner(outputFolder);
    const std::shared_ptr<orvane::OwnedProcessLedger> ledger = takeOverLedger(outputFolder + QStringLiteral("/owned-processes"));
    const orvane::RunOptions options(device, QUrl(), orvane::fileLocation(outputFolder, true), developer, scenario, count, timeout, delay);
    int status = 1;
    try {
        const orvane::FixtureBuild build(cancellation);
        const QUrl session = build.run(options, orvane::fileLocation(orvane::standardizedPath(project), true), buildTimeout);
        std::printf("Session folder: %s\n", orvane::filePath(session).toUtf8().constData());
        status = 0;
    } catch (...) {
        std::fprintf(stderr, "FAIL: %s\n", platform::errorDescription(std::current_exception()).toUtf8().constData());
    }
    // Every process the run started has been stopped by now; the ledger goes with them.
    orvane::OwnedProcessLedger::setShared(nullptr);
    if (ledger) ledger->close();
    return status;
}
