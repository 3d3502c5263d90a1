#pragma once
#include "OrvaneHarnessCore/Projects/AppDevice.h"
#include "OrvaneHarnessCore/Projects/AppRunState.h"
#include "OrvaneHarnessCore/Projects/AppTarget.h"
#include "OrvaneHarnessCore/Projects/DebugStop.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

namespace orvane {

// One status row per registered run; its identity in lists is `id`.
struct AppRunStatus {
    QString id;
    QString containerID; // the project path of the run's container
    QString projectName;
    QString label; // target name, " • ", device name
    AppRunState state = AppRunState::idle;
    std::optional<DebugStop> stop;
    std::optional<QString> message;

    bool operator==(const AppRunStatus &) const = default;
};

// The identity of a run for replacement: a new Build and Run of a key replaces the earlier run.
struct AppRunKey {
    QString targetID; // resolved project path, "#", target identifier
    QString deviceID; // "macOS" for this Mac, else the device's UDID

    // Every run on this machine shares one device identity, whatever its device record says.
    static AppRunKey make(const AppTarget &target, const AppDevice &device);

    bool operator==(const AppRunKey &) const = default;
    bool operator<(const AppRunKey &other) const
    {
        return targetID != other.targetID ? targetID < other.targetID : deviceID < other.deviceID;
    }
};

inline size_t qHash(const AppRunKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.targetID, key.deviceID);
}

} // namespace orvane
