// The remote-access stand-in as a process: prints its base address, then serves until killed. An
// argument "TOKEN=ACCOUNT" adds an account; "--join-queue=N" keeps each join pending for N answers.
#include "RemoteStandIn.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    orvane::services::RemoteStandIn standIn;
    for (const QString &argument : app.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--join-queue="))) standIn.setJoinQueue(argument.mid(13).toInt(), 50);
        else if (argument.contains(QLatin1Char('='))) standIn.addAccount(argument.section(QLatin1Char('='), 0, 0), argument.section(QLatin1Char('='), 1));
    }
    std::printf("%s\n", qPrintable(standIn.baseURL().toString()));
    std::fflush(stdout);
    return app.exec();
}
