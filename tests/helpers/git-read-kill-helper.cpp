// Reads a repository's status through the Git service the way the application does, with an owned-
// process ledger open, so a test can kill it while a read runs. Arguments: the ledger folder and the
// repository. The service's environment is this process's.
#include "OrvaneHarnessCore/Git/GitService.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcessEnvironment>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: git-read-kill-helper LEDGERS REPOSITORY\n");
        return 2;
    }
    try {
        orvane::OwnedProcessLedger::setShared(orvane::OwnedProcessLedger::open(arguments.at(0)));
        QMap<QString, QString> environment;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString &name : system.keys()) environment.insert(name, system.value(name));
        const orvane::GitService service(environment);
        const orvane::GitResponse response =
            service.execute(orvane::GitRequest(QUrl::fromLocalFile(arguments.at(1)), orvane::GitOperation::status), platform::Cancellation());
        std::printf("read %d changes\n", int(response.snapshot ? response.snapshot->changes.size() : 0));
    } catch (const std::exception &error) {
        std::printf("%s\n", platform::errorDescription(error).toUtf8().constData());
        return 1;
    }
    return 0;
}
