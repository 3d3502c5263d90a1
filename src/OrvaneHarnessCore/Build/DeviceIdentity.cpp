/*
 * Picks the single physical device with a given name from the device tool's JSON, and decides
 * which process IDs on it belong to an executable and may be terminated. Process queries first
 * turn the listing into checked rows through runningProcesses, then compare standardized paths.
 * The functions keep no state and run no tool; an ambiguous or malformed input ends in a
 * HarnessError instead of a guess.
 */
#include "OrvaneHarnessCore/Build/DeviceIdentity.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonMember.h"

namespace orvane {

using platform::findMember;
using platform::HarnessError;
using platform::optionalMember;

namespace {

QString standardizedExecutable(const QUrl &url) { return standardizedPath(url.path()); }

// Compares paths alone, so other URL parts play no role; a row without an executable matches
// nothing.
bool sameExecutable(const std::optional<QUrl> &row, const QUrl &executable)
{
    return row && standardizedExecutable(*row) == standardizedExecutable(executable);
}

} // namespace

DeviceIdentity DeviceIdentity::resolve(const QString &name, const nlohmann::json &deviceList)
{
    std::vector<const nlohmann::json *> matches;
    if (const nlohmann::json *devices = findMember(deviceList, {"result", "devices"}); devices && devices->is_array()) {
        for (const auto &device : *devices) {
            if (!device.is_object()) continue;
            if (optionalMember<QString>(device, {"properties", "state", "name"}) == name
                && optionalMember<std::string>(device, {"properties", "hardware", "reality"}) == "physical")
                matches.push_back(&device);
        }
    }
    // Two devices sharing the name are refused rather than taking the first. A sole match that
    // lacks identifier or udid also reaches the throw, whose text then says 1 was found.
    if (matches.size() == 1) {
        const std::optional<QString> identifier = optionalMember<QString>(*matches.front(), "identifier");
        const std::optional<QString> udid = optionalMember<QString>(*matches.front(), {"properties", "hardware", "udid"});
        if (identifier && udid) return {*identifier, name, *udid};
    }
    throw HarnessError(QStringLiteral("Expected exactly one physical device named ") + name + QStringLiteral("; found ")
                       + QString::number(matches.size()));
}

QList<DeviceIdentity::RunningProcess> DeviceIdentity::runningProcesses(const nlohmann::json &listing)
{
    const nlohmann::json *rows = findMember(listing, {"result", "runningProcesses"});
    bool valid = rows && rows->is_array();
    if (valid) {
        // One non-object row rejects the whole inventory, while an empty array is valid and gives
        // an empty list.
        for (const auto &row : *rows) valid = valid && row.is_object();
    }
    if (!valid) throw HarnessError(QStringLiteral("The device process inventory has no list of running processes"));
    QList<RunningProcess> processes;
    for (const auto &row : *rows) {
        const nlohmann::json *pid = findMember(row, "processIdentifier");
        // Integers only: a floating-point number or one beyond 64 bits never names a process.
        if (!pid || !(pid->is_number_integer()) || (pid->is_number_unsigned() && pid->get<std::uint64_t>() > INT64_MAX)
            || pid->get<std::int64_t>() <= 0)
            throw HarnessError(QStringLiteral("The device process inventory has a row without a valid process identifier"));
        RunningProcess process;
        process.pid = pid->get<std::int64_t>();
        if (const std::optional<QString> executable = optionalMember<QString>(row, "executable")) {
            // An unusable or non-file URL drops only the executable, not the row:
            // terminationTargets can then tell a process of unknown identity from one that is
            // gone.
            const QUrl url(*executable, QUrl::StrictMode);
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
        // Without a recorded PID nothing can be chosen: a process with this executable raises an
        // error, and its absence means there is nothing to terminate.
        for (const RunningProcess &process : processes) {
            if (sameExecutable(process.executable, executable))
                throw HarnessError(QStringLiteral("Application process identity was not established; refusing to terminate an unidentified process"));
        }
        return {};
    }
    for (const RunningProcess &process : processes) {
        if (process.pid != *recordedPID) continue;
        if (!process.executable) throw HarnessError(QStringLiteral("The recorded process has no verifiable executable identity"));
        // The PID may have been reused: if 412 was recorded and row 412 now has another path, the
        // result is empty and that process is left alone.
        return sameExecutable(process.executable, executable) ? QList<qint64>{*recordedPID} : QList<qint64>{};
    }
    return {};
}

} // namespace orvane
