// The console launcher of the fake device: `devicectl device process launch … --console … BID args…`.
// It starts the installed executable, registers it as a device process, writes launch.json and passes
// on what the application writes until the application has exited. As on a real device, the
// application lives on its own: it has a session of its own, and its output goes to files of the
// device that the launcher follows, so stopping or killing the launcher ends only the console
// connection, never the application.
#include "DeviceFolder.h"
#include "DeviceRequest.h"

#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace standin {

namespace {

constexpr int followPollMilliseconds = 20; // a file the console waits for is looked for this often

nlohmann::json lockedAnswer()
{
    const nlohmann::json locked = {{"string", "Locked"}};
    const nlohmann::json underlying = {{"code", 2}, {"domain", "dev.orvane.standin.FrontBoard"},
                                       {"userInfo", {{"NSLocalizedDescription", {{"string", "The request was denied because the device is locked."}}},
                                                     {"BSErrorCodeDescription", locked}}}};
    return failureAnswer(QStringLiteral("The device is locked."),
                         {{"NSLocalizedFailureReason", {{"string", "Unlock the device and try again."}}},
                          {"BSErrorCodeDescription", locked},
                          {"NSUnderlyingError", {{"error", underlying}}}});
}

// This process's environment with the request's variables laid over it. The owner marker of the
// computer's process ledger stays behind: an application on the device is none of the computer's
// processes, and is ended through the device.
std::vector<std::string> applicationEnvironment(const DeviceRequest &request)
{
    std::map<std::string, std::string> variables;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables.erase(orvane::OwnedProcessLedger::markerName);
    const QString given = request.option("--environment-variables");
    if (!given.isEmpty()) {
        const nlohmann::json object = nlohmann::json::parse(given.toStdString(), nullptr, false);
        if (!object.is_object()) throw DeviceFailure{QStringLiteral("--environment-variables must be a JSON object")};
        for (auto it = object.begin(); it != object.end(); ++it)
            variables[it.key()] = it.value().is_string() ? it.value().get<std::string>() : it.value().dump();
    }
    if (request.flags.contains(QStringLiteral("--start-stopped"))) variables[waitForDebuggerVariable] = "1";
    std::vector<std::string> result;
    for (const auto &[name, value] : variables) result.push_back(name + '=' + value);
    return result;
}

std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> result;
    for (std::string &text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

void closeIfOpen(int &fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// One output channel of the application: a nameless file on the device that the application writes
// and the launcher reads from its own position.
struct Channel {
    int write = -1;
    int read = -1;
    int target = 1; // the launcher's stream it goes to
};

void openChannel(Channel &channel, const QString &folder, int inotify)
{
    QByteArray path = QFile::encodeName(folder + QStringLiteral("/.console-XXXXXX"));
    channel.write = ::mkostemp(path.data(), O_CLOEXEC);
    if (channel.write < 0) throw DeviceFailure{QStringLiteral("Cannot start the application: no console file")};
    channel.read = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    const bool watched = channel.read >= 0 && ::inotify_add_watch(inotify, path.constData(), IN_MODIFY) >= 0;
    ::unlink(path.constData());
    if (!watched) throw DeviceFailure{QStringLiteral("Cannot start the application: no console file")};
}

bool writeAllTo(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// Passes on everything the application has written to the channel so far.
void relay(Channel &channel)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(channel.read, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A console reader that went away loses the rest; the application is not affected.
        writeAllTo(channel.target, buffer, n);
    }
}

// Blocks until the file exists; the "relayAfter" knob holds the console's output back until then.
void waitForFile(const QString &path)
{
    while (!QFileInfo::exists(path)) ::poll(nullptr, 0, followPollMilliseconds);
}

} // namespace

int launchOnDevice(const DeviceRequest &request, const DeviceFolder &device)
{
    if (!request.flags.contains(QStringLiteral("--console"))) {
        writeErr("devicectl: error: this device launches with --console only\n");
        return 64;
    }
    if (request.knob("locked") == true) return deliver(request, lockedAnswer(), QByteArray(), 1);

    const QString bundleIdentifier = request.positionals.first();
    const QString bundle = device.installedBundle(bundleIdentifier);
    if (bundle.isEmpty()) throw DeviceFailure{QStringLiteral("The application %1 is not installed on the device.").arg(bundleIdentifier)};
    const BundleInfo info = readBundleInfo(bundle);
    const QString executable = bundle + QLatin1Char('/') + info.executable;
    if (info.executable.isEmpty() || info.executable.contains(QLatin1Char('/')) || !QFileInfo(executable).isExecutable())
        throw DeviceFailure{QStringLiteral("The application %1 has no executable to launch.").arg(bundleIdentifier)};

    std::vector<std::string> environment = applicationEnvironment(request);
    std::vector<std::string> arguments{QFile::encodeName(executable).toStdString()};
    for (const QString &argument : request.positionals.mid(1)) arguments.push_back(argument.toStdString());
    auto envp = pointers(environment);
    auto argv = pointers(arguments);

    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0) throw DeviceFailure{QStringLiteral("Cannot start the application: no console watch")};
    std::array<Channel, 2> channels;
    channels[1].target = 2;
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int execReport[2] = {-1, -1};
    try {
        if (nothing < 0) throw DeviceFailure{QStringLiteral("Cannot start the application: no /dev/null")};
        for (Channel &channel : channels) openChannel(channel, device.root(), inotify);
        if (::pipe2(execReport, O_CLOEXEC) != 0) throw DeviceFailure{QStringLiteral("Cannot start the application: no pipe")};
    } catch (...) {
        for (Channel &channel : channels) {
            closeIfOpen(channel.write);
            closeIfOpen(channel.read);
        }
        ::close(inotify);
        if (nothing >= 0) ::close(nothing);
        throw;
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        // The application starts like any program on the device: a session of its own, default
        // dispositions, nothing blocked, only 0–2 open.
        ::setsid();
        ::dup2(nothing, 0);
        ::dup2(channels[0].write, 1);
        ::dup2(channels[1].write, 2);
        for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        (void)!::write(execReport[1], &error, sizeof error);
        _exit(127);
    }
    ::close(execReport[1]);
    ::close(nothing);
    for (Channel &channel : channels) closeIfOpen(channel.write);
    if (pid < 0) {
        ::close(execReport[0]);
        throw DeviceFailure{QStringLiteral("Cannot start the application: fork failed")};
    }

    int execError = 0;
    ssize_t reported;
    while ((reported = ::read(execReport[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    ::close(execReport[0]);
    int status = 0;
    if (reported == static_cast<ssize_t>(sizeof execError)) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw DeviceFailure{QStringLiteral("Cannot start %1: %2").arg(executable, QString::fromLocal8Bit(strerror(execError)))};
    }

    const auto stat = readProcessStat(pid);
    const DeviceProcess process{pid, stat ? stat->startTime : 0, executable};
    try {
        device.registerProcess(process);
    } catch (const DeviceFailure &failure) {
        writeErr(failure.description.toUtf8() + '\n');
    }
    const nlohmann::json result = {{"deviceIdentifier", request.option("--device").toStdString()},
                                   {"process", {{"processIdentifier", pid}, {"executable", fileUrl(executable, false).toStdString()}}}};
    deliver(request, successAnswer(result), QByteArray(), 0);

    const nlohmann::json relayAfter = request.knob("relayAfter");
    if (relayAfter.is_string() && !request.option("--json-output").isEmpty())
        waitForFile(QFileInfo(request.option("--json-output")).dir().filePath(QString::fromStdString(relayAfter.get<std::string>())));

    // Follows both files until the application has exited, then passes on what is left.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto ended = [&] {
        if (exited < 0) return ::waitpid(pid, &status, WNOHANG) == pid;
        pollfd done{exited, POLLIN, 0};
        return ::poll(&done, 1, 0) > 0;
    };
    for (;;) {
        for (Channel &channel : channels) relay(channel);
        if (ended()) break;
        pollfd ready[2] = {{inotify, POLLIN, 0}, {exited, POLLIN, 0}};
        ::poll(ready, exited >= 0 ? 2 : 1, exited >= 0 ? -1 : followPollMilliseconds);
        char events[4096];
        while (::read(inotify, events, sizeof events) > 0) {
        }
    }
    for (Channel &channel : channels) relay(channel);
    if (exited >= 0) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    device.forgetProcess(pid);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

} // namespace standin
