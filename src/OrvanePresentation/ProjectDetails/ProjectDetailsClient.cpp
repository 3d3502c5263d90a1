/*
 * Connects the project details model to ProjectDetailsService through a struct of closures, so the
 * model can be given a live or a refusing client without knowing which. A live closure builds a
 * service for its call and awaits it inside a coroutine, whose frame keeps the service alive until
 * the result is there. Loading and setting changes run with the variables of this process, while
 * release lookups and updates use the environment the caller passes. The refusing client has the
 * same shape but reads nothing.
 */
#include "OrvanePresentation/ProjectDetails/ProjectDetailsClient.h"

#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/DeveloperFolder.h"
#include "OrvaneHarnessCore/ProjectDetails/DeploymentVersions.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "Platform/HarnessError.h"

#include <QtCore/QProcessEnvironment>
#include <QtCore/QUrl>

namespace orvane {

namespace project_details_client {

// Copies the process environment at the time of the call, so a later load sees variables changed
// since the previous one.
QMap<QString, QString> systemVariables()
{
    QMap<QString, QString> variables;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys()) variables.insert(name, system.value(name));
    return variables;
}

// Each call gets a service of its own; nothing is kept between calls. The service's tasks copy it.
QCoro::Task<ProjectDetailsSnapshot> load(QString cacheRoot, Toolchain toolchain, ProjectContainer container)
{
    const ProjectDetailsService service(systemVariables(), std::move(toolchain), std::move(cacheRoot));
    // The load puts back what a killed update left before it reads; the caller's task cancels it.
    co_return co_await service.load(container, platform::Cancellation());
}

// Parameters are taken by value because a coroutine can outlive the statement that called it.
// References to a caller's temporaries could dangle after the first suspension.
QCoro::Task<RemoteReleases> releases(QString cacheRoot, Toolchain toolchain, ProjectDependency dependency, QMap<QString, QString> environment,
                                     platform::Cancellation cancellation)
{
    const ProjectDetailsService service(std::move(environment), std::move(toolchain), std::move(cacheRoot));
    co_return co_await service.releases(dependency, std::move(cancellation));
}

QCoro::Task<PackageUpdateResult> apply(QString cacheRoot, PackageUpdatePlan plan, Toolchain toolchain, QMap<QString, QString> environment,
                                       platform::Cancellation cancellation)
{
    // The service is a local of the coroutine frame, as is the plan, so both outlast the awaited
    // work. Returning the inner task without awaiting it would destroy them too early.
    const ProjectDetailsService service(std::move(environment), std::move(toolchain), std::move(cacheRoot));
    co_return co_await service.apply(plan, std::move(cancellation));
}

QCoro::Task<ProjectDetailsSnapshot> applySettings(QString cacheRoot, Toolchain toolchain, BuildSettingPlan plan, platform::Cancellation cancellation)
{
    const ProjectDetailsService service(systemVariables(), std::move(toolchain), std::move(cacheRoot));
    co_return co_await service.applySettings(plan, std::move(cancellation));
}

QString refusal()
{
    return QStringLiteral("Remote control does not read project details on this computer.");
}

// The co_return after the throw is unreachable, yet it makes the function a coroutine. The
// exception is then kept in the task and reaches whoever awaits it; without that line it would
// leave the call itself, before a task exists. The other refusals rely on the same arrangement.
QCoro::Task<ProjectDetailsSnapshot> refuseLoad(ProjectContainer)
{
    throw platform::HarnessError(refusal());
    co_return ProjectDetailsSnapshot();
}

QCoro::Task<RemoteReleases> refuseReleases(ProjectDependency, QMap<QString, QString>, platform::Cancellation)
{
    throw platform::HarnessError(refusal());
    co_return RemoteReleases();
}

QCoro::Task<PackageUpdateResult> refuseApply(PackageUpdatePlan, Toolchain, QMap<QString, QString>, platform::Cancellation)
{
    throw platform::HarnessError(refusal());
    co_return PackageUpdateResult();
}

QCoro::Task<ProjectDetailsSnapshot> refuseSettings(BuildSettingPlan, platform::Cancellation)
{
    throw platform::HarnessError(refusal());
    co_return ProjectDetailsSnapshot();
}

// Answers with an empty map instead of throwing, so asking for deployment versions yields no
// choices and no error.
QCoro::Task<QMap<QString, QStringList>> noVersions(Toolchain)
{
    co_return QMap<QString, QStringList>();
}

} // namespace project_details_client

ProjectDetailsClient ProjectDetailsClient::live()
{
    // Only cache naming depends on the default toolchain; the user's choice reaches updates directly.
    return live(ContainerCache::temporaryRoot(), Toolchain(QUrl::fromLocalFile(DeveloperFolder::defaultLocation())));
}

ProjectDetailsClient ProjectDetailsClient::live(QString cacheRoot, Toolchain defaultToolchain)
{
    namespace client = project_details_client;
    ProjectDetailsClient live;
    // The cache root and toolchain are captured by copy and passed on as copies, since a closure
    // can be called many times. Moving them out would leave nothing for the second call. The
    // arguments belong to one call and can be moved.
    live.load = [cacheRoot, defaultToolchain](ProjectContainer container) { return client::load(cacheRoot, defaultToolchain, std::move(container)); };
    live.releases = [cacheRoot, defaultToolchain](ProjectDependency dependency, Environment environment, platform::Cancellation cancellation) {
        return client::releases(cacheRoot, defaultToolchain, std::move(dependency), std::move(environment), std::move(cancellation));
    };
    // Captures no default toolchain: the one that runs an update comes with the call.
    live.apply = [cacheRoot](PackageUpdatePlan plan, Toolchain toolchain, Environment environment, platform::Cancellation cancellation) {
        return client::apply(cacheRoot, std::move(plan), std::move(toolchain), std::move(environment), std::move(cancellation));
    };
    live.applySettings = [cacheRoot, defaultToolchain](BuildSettingPlan plan, platform::Cancellation cancellation) {
        return client::applySettings(cacheRoot, defaultToolchain, std::move(plan), std::move(cancellation));
    };
    live.deploymentVersions = [](Toolchain toolchain) { return DeploymentVersions::available(std::move(toolchain)); };
    return live;
}

ProjectDetailsClient ProjectDetailsClient::refusing()
{
    namespace client = project_details_client;
    // Aggregate initialization fills the members in the order they are declared, so reordering the
    // closures in the struct means reordering this list.
    return ProjectDetailsClient{&client::refuseLoad, &client::refuseReleases, &client::refuseApply, &client::refuseSettings, &client::noVersions};
}

} // namespace orvane
