// orvane-selftest: builds the fixture application for a connected device, runs one scenario on it and
// exits 0 only when the run passed.
//
//   orvane-selftest --device NAME --output FOLDER [--scenario logging] [--count 3] [--delay-ms 0]
//                   [--timeout 60] [--build-timeout 600] [--project PATH.xcodeproj] [--developer-dir DIR]
#include "OrvaneHarnessCore/Build/FixtureBuild.h"
#include "OrvaneHarnessCore/Process/DeveloperFolder.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/Cancellation.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <csignal>
#include <cstdio>
#include <thread>

namespace {

constexpr int usageStatus = 64;

void usage(const char *problem)
{
    std::fprintf(stderr,
                 "orvane-selftest: %s\n"
                 "usage: orvane-selftest --device NAME --output FOLDER [--scenario NAME] [--count N] [--delay-ms MS]\n"
                 "                       [--timeout SECONDS] [--build-timeout SECONDS] [--project PATH.xcodeproj]\n"
                 "                       [--developer-dir DIR]\n",
                 problem);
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
            usage("builds and runs the self-test fixture");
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
    const orvane::RunOptions options(device, QUrl(), orvane::fileLocation(orvane::standardizedPath(output), true), developer, scenario, count, timeout,
                                     delay);
    try {
        const orvane::FixtureBuild build(cancellation);
        const QUrl session = build.run(options, orvane::fileLocation(orvane::standardizedPath(project), true), buildTimeout);
        std::printf("Session folder: %s\n", orvane::filePath(session).toUtf8().constData());
        return 0;
    } catch (const platform::UserError &error) {
        std::fprintf(stderr, "FAIL: %s\n", error.userText().toUtf8().constData());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "FAIL: %s\n", error.what());
    }
    return 1;
}
