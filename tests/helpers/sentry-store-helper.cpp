// The Sentry credential store on the system keychain, in a process of its own (a process reads its
// session bus address once):
//   sentry-store-helper load                 prints "count=N", "ids=…" in load order and "token.ID=…", or "error=…"
//   sentry-store-helper save USER [ORG] TOKEN saves a credential; prints "saved" or "error=…"
//   sentry-store-helper remove ID            prints "removed" or "error=…"
//   sentry-store-helper read ACCOUNT         the raw item: "status=N" and "data=…"
//   sentry-store-helper write ACCOUNT DATA   writes a raw item; prints "status=N"
//   sentry-store-helper churn                saves and removes two credentials forever, printing "call N" before
//                                            each call of the secret store, so a test can kill it inside any one
//   sentry-store-helper links FILE           saves a link file of 300 projects in a loop, printing "saved N"
//                                            after each, so a test can kill it inside a write
#include "OrvaneHarnessCore/Sentry/SentryCredentialStore.h"
#include "OrvaneHarnessCore/Sentry/SentryLinkStore.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <cstdio>

using namespace orvane;

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

SentryCredential helperCredential(const QString &user, std::optional<QString> organization, const QString &token)
{
    SentryCredential credential;
    credential.accessToken = token;
    credential.refreshToken = token + QStringLiteral("-refresh");
    credential.userID = user;
    credential.organizationID = std::move(organization);
    credential.scopes = {QStringLiteral("org:read")};
    return credential;
}

SentryLinkMap helperLinks(int round)
{
    SentryLinkMap links;
    for (int project = 0; project < 300; ++project) {
        SentryProjectLink link;
        link.connectionID = QStringLiteral("7");
        link.organization = {QStringLiteral("1"), QStringLiteral("acme"), QStringLiteral("Acme"), QUrl(QStringLiteral("https://us.sentry.io")), std::nullopt};
        link.project = {QString::number(project), QStringLiteral("app-%1").arg(round), QStringLiteral("App"), QStringLiteral("apple-ios")};
        links.insert(QUuid::createUuidV5(QUuid(), QString::number(project)), {link});
    }
    return links;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QString command = arguments.value(0);
    const platform::SecretStore keychain = platform::SecretStore::keychain();
    int calls = 0;
    const auto announced = [&calls] { say(QStringLiteral("call %1").arg(++calls)); };
    const platform::SecretStore counted({
        [&](const QString &service, const QString &account) {
            announced();
            return keychain.read(service, account);
        },
        [&](const QString &service, const QString &account, const QByteArray &data, const QString &label) {
            announced();
            return keychain.write(service, account, data, label);
        },
        [&](const QString &service, const QString &account) {
            announced();
            return keychain.remove(service, account);
        },
    });
    const SentryCredentialStore store = SentryCredentialStore::keychain(command == QLatin1String("churn") ? counted : keychain);
    try {
        if (command == QLatin1String("load")) {
            const QList<SentryCredential> credentials = store.load();
            QStringList ids;
            for (const SentryCredential &credential : credentials) ids.append(credential.connectionID());
            say(QStringLiteral("count=%1").arg(credentials.size()));
            say(QStringLiteral("ids=") + ids.join(QLatin1Char(',')));
            for (const SentryCredential &credential : credentials) say(QStringLiteral("token.") + credential.connectionID() + QLatin1Char('=') + credential.accessToken);
        } else if (command == QLatin1String("save")) {
            const bool bound = arguments.size() > 3;
            store.save(helperCredential(arguments.value(1), bound ? std::optional(arguments.value(2)) : std::nullopt, arguments.value(bound ? 3 : 2)));
            say(QStringLiteral("saved"));
        } else if (command == QLatin1String("remove")) {
            store.remove(arguments.value(1));
            say(QStringLiteral("removed"));
        } else if (command == QLatin1String("read")) {
            const platform::SecretRead found = platform::SecretStore::keychain().read(QString::fromLatin1(SentryCredentialStore::service), arguments.value(1));
            say(QStringLiteral("status=%1").arg(found.status));
            say(QStringLiteral("data=") + QString::fromUtf8(found.data.value_or(QByteArray())));
        } else if (command == QLatin1String("write")) {
            const int status = platform::SecretStore::keychain().write(QString::fromLatin1(SentryCredentialStore::service), arguments.value(1),
                                                                       arguments.value(2).toUtf8(), QString::fromLatin1(SentryCredentialStore::label));
            say(QStringLiteral("status=%1").arg(status));
        } else if (command == QLatin1String("churn")) {
            for (int round = 1;; ++round) {
                store.save(helperCredential(QStringLiteral("7"), std::nullopt, QStringLiteral("a%1").arg(round)));
                store.save(helperCredential(QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("b%1").arg(round)));
                store.remove(QStringLiteral("7"));
                store.remove(QStringLiteral("8:9"));
            }
        } else if (command == QLatin1String("links")) {
            SentryLinkStore links(arguments.value(1));
            for (int round = 1;; ++round) {
                links.save(helperLinks(round), round);
                say(QStringLiteral("saved %1").arg(round));
            }
        } else {
            say(QStringLiteral("error=unknown command"));
            return 2;
        }
    } catch (const platform::UserError &error) {
        say(QStringLiteral("error=") + error.userText());
    }
    return 0;
}
