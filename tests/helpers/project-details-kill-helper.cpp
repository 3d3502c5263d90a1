// Checks the updates of four remote packages through the project details model and its live look-ups,
// with an owned-process ledger open, so a test can kill it while the look-ups run. Arguments: the
// ledger folder and a cache folder. The project read answers at once with the four packages, each at
// "ssh://stand-in/<name>.git"; the look-ups run with this process's environment. Never ends by itself.
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcessEnvironment>

#include <cstdio>

namespace {

using namespace orvane;

QCoro::Task<ProjectDetailsSnapshot> fourPackages(ProjectContainer container)
{
    ProjectDetailsSnapshot snapshot;
    snapshot.name = QStringLiteral("App");
    snapshot.containerPath = container.id();
    snapshot.kind = QStringLiteral("Project");
    for (const char *name : {"A", "B", "C", "D"}) {
        ProjectDependency dependency;
        dependency.name = QString::fromLatin1(name);
        dependency.id = QStringLiteral("spm:") + dependency.name.toLower();
        dependency.identity = dependency.name.toLower();
        dependency.manager = DependencyManager::swiftPackage;
        dependency.rule = PackageRule::upToNextMajor(PackageVersion{1, 0, 0, {}});
        dependency.currentVersion = QStringLiteral("1.0.0");
        dependency.current = PackageVersion{1, 0, 0, {}};
        dependency.location = QStringLiteral("ssh://stand-in/%1.git").arg(dependency.name);
        snapshot.dependencies.push_back(std::move(dependency));
    }
    co_return snapshot;
}

QCoro::Task<QMap<QString, QStringList>> noVersions(Toolchain)
{
    co_return QMap<QString, QStringList>();
}

QCoro::Task<QMap<QString, QString>> processVariables()
{
    QMap<QString, QString> variables;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys()) variables.insert(name, system.value(name));
    co_return variables;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: project-details-kill-helper LEDGERS CACHE\n");
        return 2;
    }
    try {
        OwnedProcessLedger::setShared(OwnedProcessLedger::open(arguments.at(0)));
    } catch (const std::exception &error) {
        std::printf("%s\n", platform::errorDescription(error).toUtf8().constData());
        return 1;
    }
    ProjectDetailsClient client = ProjectDetailsClient::live(arguments.at(1), Toolchain());
    client.load = fourPackages;
    client.deploymentVersions = noVersions;
    AppProjectDetails model(client, processVariables);
    const CatalogEntry project(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(arguments.at(1) + QStringLiteral("/App.xcodeproj"))), {});
    model.refresh(project, Toolchain());
    return app.exec();
}
