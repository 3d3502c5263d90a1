// Applies the update of Kit to 1.3.0 the way the application does, its processes entered in an owned-
// process ledger, so a test can kill it while resolution runs. Arguments: the ledger folder, the cache
// root, the container, the developer folder. The service's environment is this process's.
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcessEnvironment>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: update-apply-helper LEDGERS CACHE CONTAINER DEVELOPER\n");
        return 2;
    }
    try {
        orvane::OwnedProcessLedger::setShared(orvane::OwnedProcessLedger::open(arguments.at(0)));
        QMap<QString, QString> environment;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString &name : system.keys()) environment.insert(name, system.value(name));
        const orvane::ProjectDetailsService service(environment, orvane::Toolchain(QUrl::fromLocalFile(arguments.at(3))), arguments.at(1));
        const orvane::ProjectContainer container(QUrl::fromLocalFile(arguments.at(2)));
        orvane::DependencyOffer offer;
        offer.update = orvane::PackageVersion::parse(QStringLiteral("1.3.0"));
        const auto plan = orvane::PackageUpdatePlan::make(orvane::ProjectDetailsReader::read(container), {QStringLiteral("spm:kit")}, {}, false,
                                                          {{QStringLiteral("spm:kit"), offer}});
        service.applySync(plan, platform::Cancellation());
        std::printf("applied\n");
    } catch (const platform::UserError &error) {
        std::printf("%s\n", error.userText().toUtf8().constData());
        return 1;
    }
    return 0;
}
