#pragma once
#include "OrvaneHarnessCore/ProjectDetails/BuildSettingPlan.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdatePlan.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDependency.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsSnapshot.h"
#include "OrvaneHarnessCore/ProjectDetails/RemoteReleases.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace orvane {

// How the project details model reaches the core. Each closure may be called from any thread; what
// blocks runs off the caller's.
struct ProjectDetailsClient {
    using Environment = QMap<QString, QString>;

    std::function<QCoro::Task<ProjectDetailsSnapshot>(ProjectContainer container)> load;
    std::function<QCoro::Task<RemoteReleases>(ProjectDependency dependency, Environment environment, platform::Cancellation cancellation)>
        releases;
    std::function<QCoro::Task<PackageUpdateResult>(PackageUpdatePlan plan, Toolchain toolchain, Environment environment,
                                                   platform::Cancellation cancellation)>
        apply;
    std::function<QCoro::Task<ProjectDetailsSnapshot>(BuildSettingPlan plan, platform::Cancellation cancellation)> applySettings;
    std::function<QCoro::Task<QMap<QString, QStringList>>(Toolchain toolchain)> deploymentVersions;

    // The core: a fresh ProjectDetailsService per call on the per-user cache root, and the default
    // developer folder (Xcode's when it has xcodebuild, else the stand-in's) where no toolchain is given.
    static ProjectDetailsClient live();
    // The same on another cache root and default toolchain.
    static ProjectDetailsClient live(QString cacheRoot, Toolchain defaultToolchain);
    // Fails every call with "Remote control does not read project details on this computer.", for a
    // window that mirrors another machine.
    static ProjectDetailsClient refusing();
};

} // namespace orvane
