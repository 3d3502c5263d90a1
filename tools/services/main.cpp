// orvane-services: starts the local stand-ins of the services the application talks to and prints
// one line per service, its name and address, then serves until it is stopped (a signal ends it).
#include "AccountStandIn.h"
#include "SentryStandIn.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    for (const QString &argument : application.arguments().mid(1)) {
        if (argument == QLatin1String("--help")) {
            QTextStream(stdout) << "Usage: orvane-services\nStarts the service stand-ins on 127.0.0.1 and prints \"<service> <address>\" for each.\n";
            return 0;
        }
        QTextStream(stderr) << "orvane-services: unknown argument " << argument << "\n";
        return 2;
    }
    orvane::services::SentryStandIn sentry;
    QTextStream out(stdout);
    // The application's project on the account service is "orvane".
    orvane::services::AccountStandIn account(QStringLiteral("orvane"));
    out << "sentry " << sentry.url().toString() << Qt::endl;
    out << "account " << account.baseURL().toString() << Qt::endl;
    return application.exec();
}
