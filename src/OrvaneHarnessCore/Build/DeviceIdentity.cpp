#include "OrvaneHarnessCore/Build/DeviceIdentity.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"

namespace orvane {

using platform::HarnessError;

namespace {

const nlohmann::json *member(const nlohmann::json &object, const char *key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found != object.end() ? &*found : nullptr;
}

const nlohmann::json *path(const nlohmann::json &object, std::initializer_list<const char *> keys)
{
    const nlohmann::json *current = &object;
    for (const char *key : keys) {
        current = member(*current, key);
        if (!current) return nullptr;
    }
    return current;
}

QString standardizedExecutable(const QUrl &url) { return standardizedPath(url.path()); }

bool sameExecutable(const std::optional<QUrl> &row, const QUrl &executable)
{
    return row && standardizedExecutable(*row) == standardizedExecutable(executable);
}

} // namespace

DeviceIdentity DeviceIdentity::resolve(const QString &name, const nlohmann::json &deviceList)
{
    std::vector<const nlohmann::json *> matches;
    if (const nlohmann::json *devices = path(deviceList, {"result", "devices"}); devices && devices->is_array()) {
        for (const auto &device : *devices) {
            if (!device.is_object()) continue;
            const nlohmann::json *deviceName = path(device, {"properties", "state", "name"});
            const nlohmann::json *reality = path(device, {"properties", "hardware", "reality"});
            if (deviceName && deviceName->is_string() && QString::fromStdString(deviceName->get<std::string>()) == name && reality
                && reality->is_string() && reality->get<std::string>() == "physical")
                matches.push_back(&device);
        }
    }
    if (matches.size() == 1) {
        const nlohmann::json *identifier = member(*matches.front(), "identifier");
        const nlohmann::json *udid = path(*matches.front(), {"properties", "hardware", "udid"});
        if (identifier && identifier->is_string() && udid && udid->is_string())
            return {QString::fromStdString(identifier->get<std::string>()), name, QString::fromStdString(udid->get<std::string>())};
    }
    throw HarnessError(QStringLiteral("Expected exactly one physical device named ") + name + QStringLiteral("; found ")
                       + QString::number(matches.size()));
}

QList<DeviceIdentity::RunningProcess> DeviceIdentity::runningProcesses(const nlohmann::json &listing)
{
    const nlohmann::json *rows = path(listing, {"result", "runningProcesses"});
    bool valid = rows && rows->is_array();
    if (valid) {
        for (const auto &row : *rows) valid = valid && row.is_object();
    }
    if (!valid) throw HarnessError(QStringLiteral("The device process inventory has no list of running processes"));
    QList<RunningProcess> processes;
    for (const auto &row : *rows) {
        const nlohmann::json *pid = member(row, "processIdentifier");
        // Integers only: a floating-point number or one beyond 64 bits never names a process.
        if (!pid || !(pid->is_number_integer()) || (pid->is_number_unsigned() && pid->get<std::uint64_t>() > INT64_MAX)
            || pid->get<std::int64_t>() <= 0)
            throw HarnessError(QStringLiteral("The device process inventory has a row without a valid process identifier"));
        RunningProcess process;
        process.pid = pid->get<std::int64_t>();
        if (const nlohmann::json *executable = member(row, "executable"); executable && executable->is_string()) {
            const QUrl url(QString::fromStdString(executable->get<std::string>()), QUrl::StrictMode);
            if (url.isValid() && url.isLocalFile()) process.executable = url;
        }
        processes.push_back(process);
    }
    return processes;
}

QList<qint64> DeviceIdentity::processIDs(const nlohmann::json &listing, const QUrl &executable)
{
    QList<qint64> pids;
    for (const RunningProcess &process : runningProcesses(listing)) {
        if (sameExecutable(process.executable, executable)) pids.push_back(process.pid);
    }
    return pids;
}

QList<qint64> DeviceIdentity::terminationTargets(const nlohmann::json &listing, const QUrl &executable, std::optional<qint64> recordedPID)
{
    const QList<RunningProcess> processes = runningProcesses(listing);
    if (!recordedPID) {
        for (const RunningProcess &process : processes) {
            if (sameExecutable(process.executable, executable))
                throw HarnessError(QStringLiteral("Application process identity was not established; refusing to terminate an unidentified process"));
        }
        return {};
    }
    for (const RunningProcess &process : processes) {
        if (process.pid != *recordedPID) continue;
        if (!process.executable) throw HarnessError(QStringLiteral("The recorded process has no verifiable executable identity"));
        return sameExecutable(process.executable, executable) ? QList<qint64>{*recordedPID} : QList<qint64>{};
    }
    return {};
}

} // namespace orvane
