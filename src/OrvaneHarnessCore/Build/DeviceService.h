#pragma once
#include "OrvaneHarnessCore/Process/CoreToolRunning.h"
#include "OrvaneHarnessCore/Projects/AppDestination.h"
#include "OrvaneHarnessCore/Projects/AppDevice.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"

#include "Platform/CoreWork.h"
#include <QtCore/QList>

#include <memory>
#include <optional>

namespace platform {
class Cancellation;
}

namespace orvane {

struct AppScheme;
struct ProjectContainer;

// The devices this machine sees and the destinations a scheme can run on. Keeps no mutable state:
// one object may serve any number of queries at once.
class DeviceService {
public:
    DeviceService(Toolchain toolchain, QString cacheRoot);
    DeviceService(Toolchain toolchain, QString cacheRoot, std::shared_ptr<const CoreToolRunning> runner);

    // The device inventory, sorted by name and then identifier. Blocking.
    QList<AppDevice> devices(const platform::Cancellation &cancellation) const;

    // Runs on the core pool; cancelling `cancellation` stops the tool runs.
    platform::CoreWork<QList<AppDestination>> destinations(const ProjectContainer &container, const AppScheme &scheme,
                                                const std::optional<QString> &configuration, platform::Cancellation cancellation) const;
    QList<AppDestination> destinationsNow(const ProjectContainer &container, const AppScheme &scheme,
                                          const std::optional<QString> &configuration, const platform::Cancellation &cancellation) const;

    static QList<AppDevice> parseInventory(const QByteArray &output);
    static QList<AppDestination> parseDestinations(const QString &text, const QList<AppDevice> &devices);

    const Toolchain &toolchain() const { return m_toolchain; }
    const QString &cacheRoot() const { return m_cacheRoot; }

private:
    Toolchain m_toolchain;
    QString m_cacheRoot;
    std::shared_ptr<const CoreToolRunning> m_runner;
};

} // namespace orvane
