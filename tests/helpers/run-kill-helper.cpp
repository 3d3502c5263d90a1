// The application model as the program runs it, for a test that kills it mid-run: `run-kill-helper ROOT
// PROJECT` opens the data root (its owned-process ledger included), opens the project, builds and runs
// it, and once the run is running and its console shows the application's output prints the run's
// identifier on a line. Then it waits to be killed.
//
// `run-kill-helper ROOT PROJECT stop|quit` does the same where the kernel refuses pidfd_open (a seccomp
// filter this program and everything it starts runs under, as in a container whose profile lacks the
// call), and prints the run's identifier followed by the identities ("pid:seconds:microseconds") of the
// processes of the application's group. Then `stop` stops the run, waits until it has finished, prints
// "stopped" and waits for its input to end before the quit, so the test can look at what Stop left;
// `quit` quits at once. The quit ends the model's work and closes the ledger, as the
// application's quit does; the program prints "left N" with the number of recorded processes still
// running and exits with 0 when there are none, 1 otherwise.
//
// `run-kill-helper ROOT PROJECT commands` prints the run's identifier as the first form does, then takes
// lines from its input: "stop" stops the run, waits until it has finished and prints "stopped"; "quit",
// or the end of its input, quits as above. Or it waits to be killed.
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "PidfdRefusal.h"
#include "PatientRuns.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// The identities of the processes of the group `leader` leads, the leader first.
QStringList groupOf(pid_t leader)
{
    QStringList found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        orvane_process_identity identity{};
        if (fields.size() < 3 || fields[2].toInt() != leader || orvane_process_identify(pid, &identity) != 0) continue;
        const QString described = QStringLiteral("%1:%2:%3").arg(pid).arg(identity.start_seconds).arg(identity.start_microseconds);
        if (pid == leader) found.prepend(described);
        else found.append(described);
    }
    return found;
}

// Whether standard input has reached its end (what comes before it is read and dropped).
bool inputEnded()
{
    pollfd input{0, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0) return false;
    char buffer[256];
    const ssize_t count = ::read(0, buffer, sizeof buffer);
    return count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN);
}

QCoro::Task<> quit(OrvaneAppModel &model, QString run, bool stopFirst)
{
    if (stopFirst) {
        model.stopRun();
        while (model.isRunLive(run)) co_await QCoro::sleepFor(20ms);
        std::printf("stopped\n");
        std::fflush(stdout);
        while (!inputEnded()) co_await QCoro::sleepFor(20ms);
    }
    co_await model.finishOwnedTasks();
    const std::shared_ptr<OwnedProcessLedger> ledger = OwnedProcessLedger::shared();
    const std::size_t left = ledger->runningProcesses().size();
    ledger->close();
    std::printf("left %zu\n", left);
    std::fflush(stdout);
    QCoreApplication::exit(left == 0 ? 0 : 1);
}

// The next whole line of standard input without its line feed, "quit" at its end, or nothing yet.
std::optional<QByteArray> nextCommand(QByteArray &pending)
{
    for (;;) {
        if (const qsizetype end = pending.indexOf('\n'); end >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            return line;
        }
        pollfd input{0, POLLIN, 0};
        if (::poll(&input, 1, 0) <= 0) return std::nullopt;
        char buffer[256];
        const ssize_t count = ::read(0, buffer, sizeof buffer);
        if (count > 0) {
            pending.append(buffer, count);
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
        return QByteArray("quit");
    }
}

QCoro::Task<> followCommands(OrvaneAppModel &model, QString run)
{
    QByteArray pending;
    for (;;) {
        const std::optional<QByteArray> command = nextCommand(pending);
        if (!command) {
            co_await QCoro::sleepFor(20ms);
            continue;
        }
        if (*command == "stop") {
            model.stopRun();
            while (model.isRunLive(run)) co_await QCoro::sleepFor(20ms);
            std::printf("stopped\n");
            std::fflush(stdout);
        } else if (*command == "quit") {
            co_await quit(model, run, false);
            co_return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    if (argc == 4 && mode != "stop" && mode != "quit" && mode != "commands") return 2;
    const bool commands = mode == "commands";
    const bool withoutPidfds = !mode.isEmpty() && !commands;
    if (withoutPidfds && !testing_support::refusePidfdOpen(ENOSYS)) {
        std::fprintf(stderr, "run-kill-helper: pidfd_open could not be refused\n");
        return 3;
    }
    QGuiApplication application(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: run-kill-helper ROOT PROJECT [stop|quit|commands]\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString project = QString::fromLocal8Bit(argv[2]);
    OwnedProcessLedger::setShared(OwnedProcessLedger::open(root + QStringLiteral("/owned-processes")));

    OrvaneAppModel::Timing timing;
    timing.consoleRefreshInterval = 20ms;
    timing.historyRefreshInterval = 50ms;
    OrvaneAppModel model(fileLocation(root, true), QMap<QString, QString>{}, testing_support::patientServices(AppServices::live(BringForwardTiming{5, 1ms})),
                         timing);
    // Kept until the end: the open runs on while the poll waits for the project.
    auto opening = model.open({QStringLiteral("orvane"), QStringLiteral("--open-project"), project});

    bool started = false, told = false;
    std::optional<QCoro::Task<>> quitting;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The restored selection comes first; the project given here is selected once it has been added.
        const std::optional<CatalogEntry> selected = model.selectedProject();
        const bool ours = selected && standardizedResolvedPath(filePath(selected->container.url)) == standardizedResolvedPath(project);
        if (!started && ours && model.canBuildAndRun()) {
            started = true;
            model.buildAndRun();
        }
        const std::optional<QString> run = model.activeSessionID();
        // A run that ended before its application printed anything: the test waits no longer.
        if (!mode.isEmpty() && !told && run && !model.isRunLive(*run)) {
            std::fprintf(stderr, "run-kill-helper: the run ended early: %s\n",
                         model.runStatuses().value(*run).message.value_or(QString()).toUtf8().constData());
            QCoreApplication::exit(4);
            return;
        }
        if (told || !run || model.activeState() != AppRunState::running) return;
        const bool ticking = std::any_of(model.records().cbegin(), model.records().cend(),
                                         [](const ConsoleRecord &record) { return record.text.startsWith(QLatin1String("tick")); });
        if (!ticking) return;
        told = true;
        QString line = *run;
        if (withoutPidfds) {
            QFile metadata(root + QStringLiteral("/sessions/") + *run + QStringLiteral("/session.json"));
            const nlohmann::json recorded = metadata.open(QIODevice::ReadOnly) ? nlohmann::json::parse(metadata.readAll().toStdString(), nullptr, false)
                                                                               : nlohmann::json();
            const pid_t application = recorded.is_object() && recorded.value("processID", 0) > 0 ? recorded.value("processID", 0) : 0;
            line += QLatin1Char(' ') + groupOf(application).join(QLatin1Char(' '));
        }
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
        if (commands) quitting.emplace(followCommands(model, *run));
        else if (!mode.isEmpty()) quitting.emplace(quit(model, *run, mode == "stop"));
    });
    poll.start(10);
    return application.exec();
}
