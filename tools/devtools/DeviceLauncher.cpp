// The console launcher of the fake device: `devicectl device process launch … --console … BID args…`.
// It starts the installed executable as its own child, which writes straight into the launcher's
// standard streams (so the relay is byte for byte), registers it as a device process, writes
// launch.json and stays until the application has exited.
#include "DeviceFolder.h"
#include "DeviceRequest.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace standin {

namespace {

volatile sig_atomic_t applicationPid = 0;

void forwardSignal(int signal)
{
    const int saved = errno;
    if (applicationPid > 0) ::kill(applicationPid, signal);
    errno = saved;
}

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

// This process's environment with the request's variables laid over it.
std::vector<std::string> applicationEnvironment(const DeviceRequest &request)
{
    std::map<std::string, std::string> variables;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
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

    // Signals that arrive before the child's pid is known wait, blocked, and are forwarded after.
    sigset_t forwarded, previous;
    sigemptyset(&forwarded);
    sigaddset(&forwarded, SIGTERM);
    sigaddset(&forwarded, SIGINT);
    sigprocmask(SIG_BLOCK, &forwarded, &previous);
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    int execReport[2];
    if (::pipe2(execReport, O_CLOEXEC) != 0) throw DeviceFailure{QStringLiteral("Cannot start the application: no pipe")};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The application starts like any program: default dispositions, nothing blocked, only 0–2 open.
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
    if (pid < 0) {
        ::close(execReport[0]);
        throw DeviceFailure{QStringLiteral("Cannot start the application: fork failed")};
    }
    applicationPid = pid;
    sigprocmask(SIG_SETMASK, &previous, nullptr);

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

    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    applicationPid = 0;
    device.forgetProcess(pid);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

} // namespace standin
