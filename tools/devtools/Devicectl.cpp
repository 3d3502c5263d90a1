// devicectl: a fake connected iPhone kept in "$DEVELOPER_DIR/FakeDevice" (see DeviceFolder.h).
//
//   list devices [--timeout S] [--json-output -|FILE]
//   device install app --device ID BUNDLE.app [--timeout S] [--json-output FILE]
//   device info apps --device ID [--bundle-id BID] [--include-default-apps] [--json-output FILE]
//   device info processes --device ID [--json-output FILE]
//   device process terminate --device ID --pid PID [--timeout S] [--json-output FILE]
//   device process launch --device ID [--start-stopped] [--console] [--json-output FILE]
//                         [--environment-variables JSON] BID [application arguments…]
//
// Failure knobs, read from the devicectl scenario (standin.json) or from its object for one command
// ("devices", "install", "apps", "processes", "terminate", "launch"), which wins:
//   "outcome": "failure"     the answer's outcome is "failure" and nothing is done; the exit status
//                            stays 0, except for launch, which exits 1
//   "locked": true           launch fails as on a locked phone ("Locked", "The device is locked.")
//   "terminateIgnored": true terminate answers success and leaves the process running
//   "relayAfter": "NAME"     launch passes on no output until a file NAME exists in the folder of
//                            its --json-output file
#include "DeviceFolder.h"
#include "DeviceRequest.h"

#include "Platform/FileOperations.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <QtCore/QFileInfo>

#include <csignal>
#include <ctime>
#include <limits>

namespace standin {

namespace {

// failureAnswer() puts this domain on the outer error; the underlying error that lockedAnswer()
// nests inside its answer carries a domain of its own.
constexpr char errorDomain[] = "dev.orvane.standin.FakeDevice";

// The leading words of a command line and the name they turn into. parse(), devicectl() and the
// knob lookup compare that name as plain text, so changing one here means changing it there too.
struct CommandShape {
    QStringList words;
    const char *command;
};

// No entry is a prefix of another, so parse() can stop at the first match and the order has no
// effect. An entry whose words begin a longer one would have to come after it.
const QList<CommandShape> &commandShapes()
{
    static const QList<CommandShape> shapes = {
        {{QStringLiteral("list"), QStringLiteral("devices")}, "devices"},
        {{QStringLiteral("device"), QStringLiteral("install"), QStringLiteral("app")}, "install"},
        {{QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("apps")}, "apps"},
        {{QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("processes")}, "processes"},
        {{QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("terminate")}, "terminate"},
        {{QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("launch")}, "launch"},
    };
    return shapes;
}

// Each of these takes the next argument as its value. parse() accepts them for every command, and
// a command reads just the ones it looks up.
const QSet<QString> valueOptions = {QStringLiteral("--device"),    QStringLiteral("--timeout"), QStringLiteral("--json-output"),
                                    QStringLiteral("--bundle-id"), QStringLiteral("--pid"),     QStringLiteral("--environment-variables")};
// These stand alone, without a value. Being listed here is what keeps parse() from rejecting a
// flag as an unknown option.
const QSet<QString> flagOptions = {QStringLiteral("--include-default-apps"), QStringLiteral("--start-stopped"), QStringLiteral("--console"),
                                   QStringLiteral("--terminate-existing"), QStringLiteral("--quiet"), QStringLiteral("--verbose")};

// Parses the command line; an unusable one is a usage error (status 64) before any answer exists.
std::optional<DeviceRequest> parse(const QStringList &arguments, QString *error)
{
    DeviceRequest request;
    // Stays -1 while no command matches; afterwards it is the index of the first argument behind
    // the command words, for example 3 for "device info apps".
    qsizetype at = -1;
    for (const CommandShape &shape : commandShapes()) {
        // mid() returns a shorter list when there are too few arguments, which then compares
        // unequal, so no length check is needed.
        if (arguments.mid(0, shape.words.size()) == shape.words) {
            request.command = QString::fromLatin1(shape.command);
            at = shape.words.size();
            break;
        }
    }
    if (at < 0) {
        *error = QStringLiteral("unknown command: ") + arguments.join(QLatin1Char(' '));
        return std::nullopt;
    }
    const bool launch = request.command == QLatin1String("launch");
    for (; at < arguments.size(); ++at) {
        const QString &argument = arguments.at(at);
        // Everything after the launched bundle identifier belongs to the application, flags included.
        if (launch && !request.positionals.isEmpty()) {
            // In `launch --device D BID --console` the last word goes to the application and the
            // launcher never sees it. The launcher's own options must therefore stand before the
            // bundle identifier.
            request.positionals.push_back(argument);
            continue;
        }
        if (valueOptions.contains(argument)) {
            if (at + 1 >= arguments.size()) {
                *error = argument + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            // The increment steps over the value so the loop does not read it as an argument. The
            // value is taken even if it starts with "-", and a repeated option keeps its last
            // value.
            request.options.insert(argument, arguments.at(++at));
        } else if (flagOptions.contains(argument)) {
            request.flags.insert(argument);
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            *error = QStringLiteral("unknown option ") + argument;
            return std::nullopt;
        } else {
            // A lone "-" also lands here, because the option test above wants more than one
            // character. For launch, the first entry pushed here is the bundle identifier and
            // switches the loop to passing the rest through.
            request.positionals.push_back(argument);
        }
    }
    const bool needsDevice = request.command != QLatin1String("devices");
    // option() returns an empty string for a missing option, so leaving out --device and giving it
    // an empty value are refused alike.
    if (needsDevice && request.option("--device").isEmpty()) {
        *error = QStringLiteral("--device is required");
        return std::nullopt;
    }
    // installApp() and launchOnDevice() call positionals.first() without checking; this test is
    // what guarantees them an element.
    if ((request.command == QLatin1String("install") || launch) && request.positionals.isEmpty()) {
        *error = launch ? QStringLiteral("no bundle identifier to launch") : QStringLiteral("no application to install");
        return std::nullopt;
    }
    if (request.command == QLatin1String("install") && request.positionals.size() > 1) {
        *error = QStringLiteral("one application at a time");
        return std::nullopt;
    }
    if (!launch && request.command != QLatin1String("install") && !request.positionals.isEmpty()) {
        *error = QStringLiteral("unexpected argument ") + request.positionals.first();
        return std::nullopt;
    }
    return request;
}

// One polling step of 20 ms. waitUntilGone() counts on 50 of these to a second, so the two must
// change together.
void pauseBriefly()
{
    const timespec step{0, 20 * 1000 * 1000};
    nanosleep(&step, nullptr);
}

// Polls until the process has ended or the time is used up; true means it is gone.
bool waitUntilGone(const DeviceProcess &process, double seconds)
{
    // 2.0 seconds become 100 rounds of 20 ms. A wait such as 0.01 would round down to 0 rounds, so
    // the lower bound of 1 still gives one check and one pause.
    const int rounds = std::max(1, static_cast<int>(seconds * 50));
    for (int i = 0; i < rounds; ++i) {
        if (!isRunning(process)) return true;
        pauseBriefly();
    }
    // The loop ends with a pause, so this last look catches a process that ended during it.
    return !isRunning(process);
}

QByteArray line(const QString &text) { return text.toUtf8() + '\n'; }

int listDevices(const DeviceRequest &request, const DeviceFolder &device)
{
    const nlohmann::json answer = device.inventory();
    QByteArray summary;
    const nlohmann::json *devices = jsonAt(answer, {"result", "devices"});
    // A missing or non-array device list is treated as an empty one. This affects the summary
    // alone: the inventory itself is delivered as it was read.
    for (const auto &item : devices && devices->is_array() ? *devices : nlohmann::json::array()) {
        // The name is looked up in two places of the device object, and the second counts only
        // when the first is absent, empty or not a string.
        std::string name = stringAt(item, {"properties", "state", "name"});
        if (name.empty()) name = stringAt(item, {"deviceProperties", "name"});
        summary += line(QString::fromStdString(name + "  " + stringAt(item, {"identifier"})));
    }
    // The inventory already has its "info" and "result" members, so it is not wrapped by
    // successAnswer(). If its outcome is not "success", deliver() adds an error line, but the
    // status stays 0.
    return deliver(request, answer, summary.isEmpty() ? QByteArray("No devices found.\n") : summary, 0);
}

int installApp(const DeviceRequest &request, const DeviceFolder &device)
{
    const QString bundle = QFileInfo(request.positionals.first()).absoluteFilePath();
    // A plain file fails here just like a missing path, before the bundle's Info.plist is read.
    if (!QFileInfo(bundle).isDir()) throw DeviceFailure{QStringLiteral("The application to install does not exist: ") + bundle};
    const BundleInfo info = readBundleInfo(bundle);
    // The identifier comes from the bundle's own Info.plist, not from the command line, and
    // decides which earlier install is replaced.
    const QString installed = device.install(bundle, info.identifier);
    // The extra pair of braces makes "installedApplications" an array holding one object; without
    // it the value would be the object itself.
    const nlohmann::json result = {{"installedApplications",
                                    {{{"bundleID", info.identifier.toStdString()}, {"installationURL", fileUrl(installed, true).toStdString()}}}}};
    return deliver(request, successAnswer(result),
                   line(QStringLiteral("App installed:\n• bundleID: %1\n• installationURL: %2").arg(info.identifier, fileUrl(installed, true))), 0);
}

int installedApps(const DeviceRequest &request, const DeviceFolder &device)
{
    const QString wanted = request.option("--bundle-id");
    // Starting from an explicit array makes an empty result encode as [] and not as null.
    nlohmann::json apps = nlohmann::json::array();
    QByteArray summary;
    for (const auto &[identifier, bundle] : device.installedBundles()) {
        if (!wanted.isEmpty() && identifier != wanted) continue;
        // Drops just the last suffix: "My.Tool.app" gives "My.Tool".
        const QString name = QFileInfo(bundle).completeBaseName();
        apps.push_back({{"bundleIdentifier", identifier.toStdString()},
                        {"name", name.toStdString()},
                        {"url", fileUrl(bundle, true).toStdString()},
                        {"builtByDeveloper", true},
                        {"removable", true}});
        summary += line(name + QStringLiteral("  ") + identifier);
    }
    // A --bundle-id that matches nothing is still a success, with an empty "apps" array.
    return deliver(request, successAnswer({{"apps", apps}}), summary.isEmpty() ? QByteArray("No apps found.\n") : summary, 0);
}

int runningProcesses(const DeviceRequest &request, const DeviceFolder &device)
{
    nlohmann::json rows = nlohmann::json::array();
    QByteArray summary;
    for (const DeviceProcess &process : device.runningProcesses()) {
        rows.push_back({{"processIdentifier", process.pid}, {"executable", fileUrl(process.executable, false).toStdString()}});
        summary += line(QString::number(process.pid) + QStringLiteral("  ") + process.executable);
    }
    // With nothing running the summary is empty and stdout gets no text, unlike the device and
    // application lists, which print a sentence.
    return deliver(request, successAnswer({{"runningProcesses", rows}}), summary, 0);
}

// Asks with SIGTERM first and turns to SIGKILL after about two seconds. Only a process the
// launcher registered can be named, not just any pid of the computer.
int terminateProcess(const DeviceRequest &request, const DeviceFolder &device)
{
    bool ok = false;
    const qlonglong pid = request.option("--pid").toLongLong(&ok);
    // The number is parsed wider than pid_t and checked before the cast, so a large value cannot
    // wrap into another pid. Zero and negative values must not reach kill(), where they address
    // process groups. A missing --pid is an empty string and fails the conversion.
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) throw DeviceFailure{QStringLiteral("Invalid process identifier: ") + request.option("--pid")};
    const auto process = device.registeredProcess(static_cast<pid_t>(pid));
    // isRunning() also compares the start time, so a pid that now belongs to another process is
    // not signalled; its stale entry is dropped instead.
    if (!process || !isRunning(*process)) {
        if (process) device.forgetProcess(process->pid);
        throw DeviceFailure{QStringLiteral("No process with identifier %1 is running on the device").arg(pid)};
    }
    // An absent knob is null, which differs from true, so the process is ended by default. When
    // ignored, the registry entry stays as well, and later listings still show the process.
    if (request.knob("terminateIgnored") != true) {
        // Not our child, so there is nothing to wait for: it counts as gone once it is dead or a zombie.
        ::kill(process->pid, SIGTERM);
        if (!waitUntilGone(*process, 2.0)) {
            ::kill(process->pid, SIGKILL);
            // Despite its name this is the conversion's success flag, not a duration.
            bool seconds = false;
            const double timeout = request.option("--timeout").toDouble(&seconds);
            // --timeout limits only the wait after SIGKILL: with "--timeout 5" the command can
            // take about 2 + 5 seconds. A missing, unreadable or non-positive value means 15.
            if (!waitUntilGone(*process, seconds && timeout > 0 ? timeout : 15.0))
                throw DeviceFailure{QStringLiteral("The process %1 did not end").arg(pid)};
        }
        device.forgetProcess(process->pid);
    }
    const nlohmann::json result = {{"process", {{"processIdentifier", process->pid}, {"executable", fileUrl(process->executable, false).toStdString()}}}};
    return deliver(request, successAnswer(result), line(QStringLiteral("Terminated process %1").arg(pid)), 0);
}

} // namespace

nlohmann::json DeviceRequest::knob(const char *key) const
{
    // Callers compare the result directly or test its type, so "no such knob" is a null value and
    // not an error.
    if (!scenario.is_object()) return nullptr;
    const std::string own = command.toStdString();
    // The command's own entry wins even when it is false: {"locked": true, "launch": {"locked":
    // false}} leaves launch unlocked. contains() must come first, since operator[] on a const
    // object requires the key to exist.
    if (scenario.contains(own) && scenario[own].is_object() && scenario[own].contains(key)) return scenario[own][key];
    return scenario.contains(key) ? scenario[key] : nlohmann::json();
}

nlohmann::json successAnswer(const nlohmann::json &result)
{
    return {{"info", {{"outcome", "success"}}}, {"result", result}};
}

nlohmann::json failureAnswer(const QString &description, const nlohmann::json &extraUserInfo)
{
    nlohmann::json userInfo = {{"NSLocalizedDescription", {{"string", description.toStdString()}}}};
    // Extra entries are laid over the default ones, so an extra "NSLocalizedDescription" would
    // replace the sentence that deliver() prints.
    for (auto it = extraUserInfo.begin(); it != extraUserInfo.end(); ++it) userInfo[it.key()] = it.value();
    return {{"info", {{"outcome", "failure"}}}, {"error", {{"code", 1}, {"domain", errorDomain}, {"userInfo", userInfo}}}};
}

int deliver(const DeviceRequest &request, const nlohmann::json &answer, const QByteArray &summary, int exitStatus)
{
    QByteArray text;
    try {
        // The answer is encoded before anything is written, so one that cannot be encoded leaves
        // neither a file nor output on stdout.
        text = platform::writeJson(answer, platform::JsonLayout::pretty) + '\n';
    } catch (const platform::UserError &e) {
        writeErr(line(QStringLiteral("ERROR: Cannot encode the result: ") + e.userText()));
        return 1;
    }
    const QString target = request.option("--json-output");
    if (target == QLatin1String("-")) {
        // The summary is left out here, so that stdout holds nothing but the JSON document.
        writeOut(text);
    } else {
        if (!target.isEmpty()) {
            try {
                // Results land among a run's evidence: for the owner only.
                platform::atomicReplace(target, text, 0600);
            } catch (const platform::UserError &e) {
                writeErr(line(QStringLiteral("ERROR: ") + e.userText()));
                return 1;
            }
        }
        // Written after the file is in place, so a reader who sees the summary can already open
        // the result. Without --json-output the summary is all that stdout gets.
        writeOut(summary);
    }
    // An answer without an outcome counts as failed too, because stringAt() then returns an empty
    // string. This adds only the stderr line; the exit status remains the caller's choice.
    if (stringAt(answer, {"info", "outcome"}) != "success") {
        std::string description = stringAt(answer, {"error", "userInfo", "NSLocalizedDescription", "string"});
        if (description.empty()) description = "The operation failed.";
        writeErr(line(QStringLiteral("ERROR: ") + QString::fromStdString(description)));
    }
    return exitStatus;
}

int devicectl(const Call &call, const nlohmann::json &scenario)
{
    QString error;
    auto parsed = parse(call.arguments, &error);
    if (!parsed) {
        writeErr(line(QStringLiteral("devicectl: error: ") + error));
        return 64;
    }
    DeviceRequest &request = *parsed;
    // knob() reads this member, so it must be set before the first knob is looked up below.
    request.scenario = scenario;
    try {
        // Built inside the try block, so a missing developer folder also ends in a JSON failure
        // answer.
        const DeviceFolder device(call.developerDir);
        // Called for its exception alone: an unknown device is reported before the "outcome" knob
        // or the command itself gets a turn.
        if (request.command != QLatin1String("devices")) device.device(request.option("--device"));
        if (const nlohmann::json outcome = request.knob("outcome"); outcome.is_string() && outcome != "success") {
            const int status = request.command == QLatin1String("launch") ? 1 : 0;
            return deliver(request, failureAnswer(QStringLiteral("The device did not complete the request.")), QByteArray(), status);
        }
        if (request.command == QLatin1String("devices")) return listDevices(request, device);
        if (request.command == QLatin1String("install")) return installApp(request, device);
        if (request.command == QLatin1String("apps")) return installedApps(request, device);
        if (request.command == QLatin1String("processes")) return runningProcesses(request, device);
        if (request.command == QLatin1String("terminate")) return terminateProcess(request, device);
        // parse() yields no names but those in commandShapes(), so only "launch" is left here.
        return launchOnDevice(request, device);
    } catch (const DeviceFailure &failure) {
        return deliver(request, failureAnswer(failure.description), QByteArray(), failure.exitStatus);
    } catch (const std::exception &e) {
        // A malformed test inventory or plist must still end in an answer, not an abort.
        return deliver(request, failureAnswer(QString::fromUtf8(e.what())), QByteArray(), 1);
    }
}

} // namespace standin
