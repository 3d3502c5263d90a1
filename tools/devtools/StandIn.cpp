/*
 * Finds the scenario that a tool call should act out in "standin.json" and plays its general
 * parts: ignored signals, a lingering process, delays, fixed output and an exit status. The
 * developer directory ties these together, holding the scenarios, the log of calls and the pid
 * file; without one the scenario is empty and nothing is logged. Output goes straight to the
 * descriptors, so no buffered text is lost or repeated around a fork. applyPrelude does not return
 * for a scenario that hangs, so anything needed before that must be called ahead of it.
 */
#include "StandIn.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace standin {

namespace {

int signalNamed(const std::string &name)
{
    if (name == "INT") return SIGINT;
    if (name == "TERM") return SIGTERM;
    if (name == "HUP") return SIGHUP;
    return 0;
}

// Goes on after a partial write or an interrupting signal. Any other error, such as a closed pipe,
// drops the rest silently.
void writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= n;
    }
}

void writeGenerated(int fd, qint64 count)
{
    QByteArray block(65536, 'x');
    // The alphabet restarts with each block: 65536 is 2520 × 26 + 16, so a full block ends in "p"
    // and the next begins with "a".
    for (qsizetype i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    while (count > 0) {
        const qsizetype n = static_cast<qsizetype>(std::min<qint64>(count, block.size()));
        writeAll(fd, block.constData(), n);
        count -= n;
    }
}

} // namespace

// The most specific key wins. "xcodebuild -project A build" looks for "xcodebuild -project", then
// "xcodebuild build", then "xcodebuild".
nlohmann::json scenarioFor(const Call &call)
{
    if (call.developerDir.isEmpty()) return nlohmann::json::object();
    QFile file(QDir(call.developerDir).filePath(QStringLiteral("standin.json")));
    if (!file.open(QIODevice::ReadOnly)) return nlohmann::json::object();
    // With exceptions off, malformed JSON gives a value that is not an object, and so an empty
    // scenario.
    const nlohmann::json all = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!all.is_object()) return nlohmann::json::object();
    if (!call.arguments.isEmpty()) {
        const std::string specific = (call.tool + QLatin1Char(' ') + call.arguments.first()).toStdString();
        if (all.contains(specific)) return all.at(specific);
    }
    // "xcodebuild build", "xcodebuild -showBuildSettings", ...: an action anywhere on the line.
    for (const char *action : {"build", "-showBuildSettings", "-showdestinations", "-list", "-resolvePackageDependencies"}) {
        if (!call.arguments.contains(QLatin1String(action))) continue;
        const std::string key = (call.tool + QLatin1Char(' ') + QLatin1String(action)).toStdString();
        if (all.contains(key)) return all.at(key);
    }
    const std::string plain = call.tool.toStdString();
    return all.contains(plain) ? all.at(plain) : nlohmann::json::object();
}

void applyPrelude(const Call &call, const nlohmann::json &scenario)
{
    if (scenario.contains("ignoreSignals")) {
        for (const auto &name : scenario.at("ignoreSignals")) {
            if (const int sig = signalNamed(name.get<std::string>())) std::signal(sig, SIG_IGN);
        }
    }
    // The process in between exits and is reaped, while its child lives on in the tool's process
    // group with the inherited descriptors open. The pid file is written before that exit, so it
    // is ready once the wait ends.
    if (scenario.value("grandchild", false)) {
        const pid_t child = fork();
        if (child == 0) {
            const pid_t grandchild = fork();
            if (grandchild == 0) {
                for (;;) pause();
            }
            QFile pidFile(QDir(call.developerDir).filePath(QStringLiteral("grandchild.pid")));
            if (pidFile.open(QIODevice::WriteOnly)) pidFile.write(QByteArray::number(grandchild));
            _exit(0);
        }
        while (child > 0 && waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (scenario.contains("sleepMs")) usleep(static_cast<useconds_t>(scenario.at("sleepMs").get<long>() * 1000));
    if (scenario.value("hang", false)) {
        for (;;) pause();
    }
}

// Returns whether the scenario has answered the call. Text for standard error alone does not
// count, and the exit status stays as it was unless the scenario sets one.
bool applyCannedOutput(const nlohmann::json &scenario, int *exitStatus)
{
    bool canned = false;
    if (scenario.contains("stdout")) {
        writeOut(QByteArray::fromStdString(scenario.at("stdout").get<std::string>()));
        canned = true;
    }
    if (scenario.contains("stdoutBytes")) {
        writeGenerated(1, scenario.at("stdoutBytes").get<qint64>());
        canned = true;
    }
    if (scenario.contains("stderr")) writeErr(QByteArray::fromStdString(scenario.at("stderr").get<std::string>()));
    if (scenario.contains("stderrBytes")) writeGenerated(2, scenario.at("stderrBytes").get<qint64>());
    if (scenario.contains("exitStatus")) {
        *exitStatus = scenario.at("exitStatus").get<int>();
        canned = true;
    }
    return canned;
}

void appendCallLog(const Call &call, int argc, char **argv)
{
    if (call.developerDir.isEmpty()) return;
    nlohmann::json line;
    line["argv"] = nlohmann::json::array();
    for (int i = 0; i < argc; ++i) line["argv"].push_back(argv[i]);
    line["cwd"] = QDir::currentPath().toStdString();
    line["DEVELOPER_DIR"] = call.developerDir.toStdString();
    line["LC_ALL"] = qEnvironmentVariable("LC_ALL").toStdString();
    line["pid"] = getpid();
    line["pgid"] = getpgrp();
    const std::string text = line.dump() + "\n";
    const QByteArray path = QDir(call.developerDir).filePath(QStringLiteral("invocations.jsonl")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, text.data(), static_cast<qsizetype>(text.size())); // one append: lines never interleave
    ::close(fd);
}

void endWithTool(pid_t tool)
{
    // The parent is checked after the request because a tool that died before it would never cause
    // the signal.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != tool) ::_exit(127);
}

void writeOut(const QByteArray &bytes) { writeAll(1, bytes.constData(), bytes.size()); }
void writeErr(const QByteArray &bytes) { writeAll(2, bytes.constData(), bytes.size()); }

// Looks at the flag's first occurrence; a flag that is missing or comes last gives an empty
// string.
QString argumentAfter(const QStringList &arguments, const QString &flag)
{
    const qsizetype at = arguments.indexOf(flag);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

} // namespace standin
