// Applies the update of Kit to 1.3.0 the way the application does, its processes entered in an owned-
// process ledger, so a test can kill it at any moment. Arguments: the ledger folder, the cache root, the
// container, the developer folder, and optionally where to die by SIGKILL:
//   write:K:before|inside|after   at the K-th file write (1-based) of the update; "inside" leaves the
//                                 temporary file an atomic write makes and dies before renaming it
//   run:K:before|after            at the K-th command the update runs
// Each write ("write PATH") and each command ("run NAME ARGUMENT") is printed as it starts. The service's
// environment is this process's.
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QUuid>

#include <csignal>
#include <cstdio>

namespace {

struct KillPoint {
    QString kind; // "write" or "run"; empty: never
    int index = 0;
    QString when;
};

KillPoint killPoint;
int writes = 0;
int runs = 0;

void report(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void dieIf(const QString &kind, int index, const QString &when)
{
    if (killPoint.kind == kind && killPoint.index == index && killPoint.when == when) ::raise(SIGKILL);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 4 && arguments.size() != 5) {
        std::fprintf(stderr, "usage: update-apply-helper LEDGERS CACHE CONTAINER DEVELOPER [write|run:K:WHEN]\n");
        return 2;
    }
    if (arguments.size() == 5) {
        const QStringList parts = arguments.at(4).split(QLatin1Char(':'));
        if (parts.size() == 3) killPoint = {parts.at(0), parts.at(1).toInt(), parts.at(2)};
    }
    try {
        orvane::OwnedProcessLedger::setShared(orvane::OwnedProcessLedger::open(arguments.at(0)));
        QMap<QString, QString> environment;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString &name : system.keys()) environment.insert(name, system.value(name));
        orvane::ProjectDetailsService service(environment, orvane::Toolchain(QUrl::fromLocalFile(arguments.at(3))), arguments.at(1));
        service.write = [](const QByteArray &data, const QString &target) {
            const int index = ++writes;
            report(QStringLiteral("write ") + target);
            dieIf(QStringLiteral("write"), index, QStringLiteral("before"));
            if (killPoint.kind == QLatin1String("write") && killPoint.index == index && killPoint.when == QLatin1String("inside")) {
                // What the atomic write has made when it is stopped before its rename.
                const QFileInfo file(target);
                platform::createDirectories(file.path());
                QFile temporary(file.path() + QStringLiteral("/.") + file.fileName() + QLatin1Char('.')
                                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp"));
                if (temporary.open(QIODevice::WriteOnly)) temporary.write(data);
                temporary.close();
                ::raise(SIGKILL);
            }
            orvane::writeAtomically(data, target);
            dieIf(QStringLiteral("write"), index, QStringLiteral("after"));
        };
        service.run = [](const QString &executable, const QStringList &commandArguments, const QString &directory,
                         const QMap<QString, QString> &childEnvironment, double timeout, const platform::Cancellation &cancellation) {
            const int index = ++runs;
            report(QStringLiteral("run ") + QFileInfo(executable).fileName() + QLatin1Char(' ') + commandArguments.value(0));
            dieIf(QStringLiteral("run"), index, QStringLiteral("before"));
            QString output = orvane::ProjectDetailsService::runCommand(executable, commandArguments, directory, childEnvironment, timeout, cancellation);
            dieIf(QStringLiteral("run"), index, QStringLiteral("after"));
            return output;
        };
        const orvane::ProjectContainer container(QUrl::fromLocalFile(arguments.at(2)));
        orvane::DependencyOffer offer;
        offer.update = orvane::PackageVersion::parse(QStringLiteral("1.3.0"));
        const auto plan = orvane::PackageUpdatePlan::make(orvane::ProjectDetailsReader::read(container), {QStringLiteral("spm:kit")}, {}, false,
                                                          {{QStringLiteral("spm:kit"), offer}});
        service.applySync(plan, platform::Cancellation());
        report(QStringLiteral("applied"));
    } catch (const platform::UserError &error) {
        report(error.userText());
        return 1;
    }
    return 0;
}
