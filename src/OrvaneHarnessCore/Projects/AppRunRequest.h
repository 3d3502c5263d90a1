#pragma once
#include "OrvaneHarnessCore/Projects/AppDevice.h"
#include "OrvaneHarnessCore/Projects/AppScheme.h"
#include "OrvaneHarnessCore/Projects/AppTarget.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

// Everything one Build and Run needs. It has no JSON form and no equality: it is never stored or sent.
struct AppRunRequest {
    ProjectContainer container;
    AppTarget target;
    AppScheme scheme;
    QString configuration;
    AppDevice device;
    Toolchain toolchain;
    QUrl storageRoot; // the data root: "sessions" and "builds" are written under it
    QUrl cacheRoot;   // the root of the per-project build cache folders
    QStringList extraArguments;                   // appended after the scheme's launch arguments
    QMap<QString, QString> environmentOverrides;  // combined with the scheme's launch environment
    QMap<QString, QString> buildSettingOverrides; // passed to the build as NAME=VALUE
    bool allowProvisioningUpdates = false;
    bool restartExistingApplication = false;
    double buildTimeout = 0; // seconds

    // Stores every argument unchanged; without a cache root it is the folder "caches" in the storage root.
    // Nothing is checked here: validate() is the gate.
    AppRunRequest(ProjectContainer container, AppTarget target, AppScheme scheme, QString configuration, AppDevice device,
                  Toolchain toolchain, QUrl storageRoot, std::optional<QUrl> cacheRoot, QStringList extraArguments,
                  QMap<QString, QString> environmentOverrides, QMap<QString, QString> buildSettingOverrides,
                  bool allowProvisioningUpdates, bool restartExistingApplication, double buildTimeout);

    // Throws HarnessError with the sentence of the first failing check. Reads only the request and the
    // symbolic links along the target's project path; safe from any thread.
    void validate() const;
};

} // namespace orvane
