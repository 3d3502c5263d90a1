#pragma once
// The fake connected device the devicectl stand-in acts on, kept in "$DEVELOPER_DIR/FakeDevice":
//   devices.json               optional inventory that replaces the default one
//   apps/<bundle id>/<X.app>   installed bundles, one per bundle identifier
//   processes/<pid>.json       applications the console launcher started: pid, start time, executable
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace standin {

// A failed device command: the sentence for the result's error and stderr, and the exit status.
struct DeviceFailure {
    QString description;
    int exitStatus = 1;
};

struct DeviceProcess {
    pid_t pid = 0;
    quint64 startTime = 0; // /proc/<pid>/stat field 22: a reused pid has another one
    QString executable;    // the installed path, exactly as launched
};

struct ProcessStat {
    char state = '?';
    quint64 startTime = 0;
};

// The state letter and start time of a process; none when it is gone.
std::optional<ProcessStat> readProcessStat(pid_t pid);
// The registered process still runs: same start time, neither zombie nor dead.
bool isRunning(const DeviceProcess &process);

struct BundleInfo {
    QString identifier;
    QString executable;
};

// CFBundleIdentifier and CFBundleExecutable from the bundle's XML Info.plist; throws DeviceFailure.
BundleInfo readBundleInfo(const QString &bundle);

// The member at the end of a path of object keys; null when any step is missing or not an object.
const nlohmann::json *jsonAt(const nlohmann::json &value, std::initializer_list<const char *> path);
// The string at that path, empty when it is absent or not a string.
std::string stringAt(const nlohmann::json &value, std::initializer_list<const char *> path);

// "file:///path" (with a closing "/" for a folder), percent-encoded where a URL needs it.
QString fileUrl(const QString &path, bool folder);

class DeviceFolder {
public:
    // Throws DeviceFailure when no developer folder is set.
    explicit DeviceFolder(const QString &developerDir);

    const QString &root() const { return m_root; }

    // The whole inventory answer, {"info":…,"result":{"devices":[…]}}; throws DeviceFailure when the
    // test's devices.json cannot be read.
    nlohmann::json inventory() const;
    // The device object an identifier or UDID names; throws DeviceFailure when the inventory has none.
    nlohmann::json device(const QString &identifier) const;

    // The installed bundle's path, empty when the identifier is not installed.
    QString installedBundle(const QString &bundleIdentifier) const;
    // Every installed bundle, by bundle identifier.
    std::vector<std::pair<QString, QString>> installedBundles() const;
    // Copies the bundle in, replacing an earlier install of the identifier; returns the installed path.
    QString install(const QString &bundle, const QString &bundleIdentifier) const;

    void registerProcess(const DeviceProcess &process) const;
    void forgetProcess(pid_t pid) const;
    std::optional<DeviceProcess> registeredProcess(pid_t pid) const;
    // The registered processes that still run, by pid; entries of ended ones are dropped.
    std::vector<DeviceProcess> runningProcesses() const;

private:
    QString appsFolder() const;
    QString processesFolder() const;

    QString m_root;
};

} // namespace standin
