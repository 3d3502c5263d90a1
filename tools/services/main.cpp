// orvane-services: starts the local stand-ins of the services the application talks to and prints
// one line per service, its name and address, then serves until it is stopped (a signal ends it). The
// account address serves the remote-access routes too. The devices copies proved are kept in its state
// folder, so they stay theirs across restarts.
#include "LocalServices.h"
#include "SentryStandIn.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTextStream>

#include <exception>

namespace {

// The default scenario's organisation "Acme" and a second one, "Beacon", with a server project and an
// issue of its own, for a local run that shows two organisations.
void addSecondOrganization(orvane::services::SentryStandIn &sentry)
{
    // Both organisations name the same region address and differ only in their own subdomain, so
    // the region part is built once.
    const std::string domain = ORVANE_STANDIN_SENTRY_DOMAIN;
    const nlohmann::json region = {{"regionUrl", "https://us." + domain}};
    nlohmann::json acme = {{"id", "1"}, {"slug", "acme"}, {"name", "Acme"}, {"links", region}};
    acme["links"]["organizationUrl"] = "https://acme." + domain;
    nlohmann::json beacon = {{"id", "2"}, {"slug", "beacon"}, {"name", "Beacon"}, {"links", region}};
    beacon["links"]["organizationUrl"] = "https://beacon." + domain;
    sentry.setOrganizations(nlohmann::json::array({acme, beacon}));
    // Project id 21 must match the project of issue 2101 below, which ties that issue to the
    // second organisation.
    sentry.setProjects(QStringLiteral("beacon"), nlohmann::json::array({{{"id", "21"}, {"slug", "beacon-server"}, {"name", "Beacon Server"}}}));
    // The entries differ in what they leave out: 102 has no counts, dates, substatus or culprit,
    // so a client meets sparse issues too. The count is text while userCount is a number, and 2101
    // has a userCount of 0.
    sentry.setIssues(nlohmann::json::array(
        {{{"id", "101"}, {"shortId", "GAMMA-1"}, {"title", "EXC_BAD_ACCESS"}, {"culprit", "AppDelegate.application(_:didFinishLaunchingWithOptions:)"},
          {"status", "unresolved"}, {"substatus", "new"}, {"level", "fatal"}, {"count", "12"}, {"userCount", 3},
          {"firstSeen", "2026-11-28T08:00:00Z"}, {"lastSeen", "2026-12-01T10:00:00.123456Z"}, {"project", {{"id", "11"}, {"slug", "gamma-10"}}}},
         {{"id", "102"}, {"shortId", "ALPHA-1"}, {"title", "Fatal error"}, {"status", "unresolved"}, {"project", {{"id", "13"}, {"slug", "alpha"}}}},
         {{"id", "2101"}, {"shortId", "BEACON-SERVER-7"}, {"title", "TimeoutError: upstream took too long"}, {"status", "unresolved"},
          {"substatus", "regressed"}, {"count", "1234"}, {"userCount", 0}, {"lastSeen", "2026-11-30T18:30:00Z"},
          {"project", {{"id", "21"}, {"slug", "beacon-server"}}}}}));
}

// $XDG_STATE_HOME/orvane-services, else ~/.local/state/orvane-services.
QString defaultStateFolder()
{
    // A value that is not absolute counts as unset: /var/state gives /var/state/orvane-services,
    // while a relative name or an empty variable gives the folder under the home directory.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return (state.startsWith(QLatin1Char('/')) ? state : QDir::homePath() + QStringLiteral("/.local/state")) + QStringLiteral("/orvane-services");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    bool twoOrganizations = false;
    bool twoPeers = false;
    QString stateFolder = defaultStateFolder();
    const QStringList arguments = application.arguments().mid(1);
    // An index rather than a range loop, because --state also consumes the argument after it.
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        if (argument == QLatin1String("--help")) {
            QTextStream(stdout) << "Usage: orvane-services [--two-organizations] [--two-peers] [--state FOLDER]\nStarts the service stand-ins on 127.0.0.1 and prints \"<service> <address>\" for each.\n"
                                   "--two-organizations: the Sentry user belongs to a second organisation with a project and an issue of its own.\n"
                                   "--two-peers: the account has two other computers on its tailnet, \"Studio\" online and \"Travel\" offline.\n"
                                   "--state FOLDER: where the devices copies proved are kept, a folder only this user may enter (default "
                                << defaultStateFolder() << ").\n";
            return 0;
        }
        // With --state as the last argument there is no folder to take: the test fails and the
        // argument ends at the unknown-argument message with code 2. A repeated --state replaces
        // the earlier folder.
        if (argument == QLatin1String("--state") && index + 1 < arguments.size()) {
            stateFolder = arguments.at(++index);
            continue;
        }
        if (argument == QLatin1String("--two-organizations")) {
            twoOrganizations = true;
            continue;
        }
        if (argument == QLatin1String("--two-peers")) {
            twoPeers = true;
            continue;
        }
        QTextStream(stderr) << "orvane-services: unknown argument " << argument << "\n";
        return 2;
    }
    // Declared before the services, so it is destroyed after them when main returns.
    orvane::services::SentryStandIn sentry;
    if (twoOrganizations) addSecondOrganization(sentry);
    QTextStream out(stdout);
    std::unique_ptr<orvane::services::LocalServices> made;
    try {
        made = std::make_unique<orvane::services::LocalServices>(stateFolder);
    } catch (const std::exception &error) {
        QTextStream(stderr) << "orvane-services: " << error.what() << "\n";
        return 1;
    }
    orvane::services::LocalServices &services = *made;
    if (twoPeers) {
        const QString account = QString::fromLatin1(orvane::services::AccountStandIn::accountID);
        services.remote().addPeer(account, QStringLiteral("standin-peer-studio"), QStringLiteral("Studio"), true);
        services.remote().addPeer(account, QStringLiteral("standin-peer-travel"), QStringLiteral("Travel"), false);
    }
    // Printed after the scenario is set up, and flushed line by line by Qt::endl, so a program
    // reading the pipe gets each address at once and finds organisations and peers in place.
    out << "sentry " << sentry.url().toString() << Qt::endl;
    out << "account " << services.baseURL().toString() << Qt::endl;
    return application.exec();
}
