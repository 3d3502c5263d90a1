#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <optional>

namespace orvane {

// Which physical device, and which process on it, the system may act upon. Pure rules over the JSON
// the device tool prints; paths are the device's own, so no symbolic link is resolved.
struct DeviceIdentity {
    QString identifier; // the CoreDevice identifier given to the device tool
    QString name;       // the name it was resolved by
    QString udid;

    struct RunningProcess {
        qint64 pid = 0; // always > 0
        std::optional<QUrl> executable;

        bool operator==(const RunningProcess &) const = default;
    };

    static DeviceIdentity resolve(const QString &name, const nlohmann::json &deviceList);
    static QList<RunningProcess> runningProcesses(const nlohmann::json &listing);
    static QList<qint64> processIDs(const nlohmann::json &listing, const QUrl &executable);
    // At most one identifier: the recorded process, when it provably still runs the executable.
    static QList<qint64> terminationTargets(const nlohmann::json &listing, const QUrl &executable, std::optional<qint64> recordedPID);

    bool operator==(const DeviceIdentity &) const = default;
};

} // namespace orvane
