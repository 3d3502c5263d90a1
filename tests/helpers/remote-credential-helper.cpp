// The remote device key on the system's Secret Service, for the tests of the live store: each run does
// one operation and prints what it found as key=value lines.
//   remote-credential-helper load PROJECT | adopt PROJECT ID | record PROJECT | retire PROJECT
#include "TavrinDevice/KeychainItem.h"
#include "TavrinRemote/RemoteCredential.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const auto print = [](const QString &key, const QString &value) { std::printf("%s=%s\n", qPrintable(key), qPrintable(value)); };
    const QString service = QStringLiteral("com.zembra.Orvane");
    const QString project = arguments.value(1);
    try {
        const QString command = arguments.value(0);
        if (command == QLatin1String("record")) {
            const tavrin::KeychainItem item(service, QStringLiteral("remote-credential.") + project, QStringLiteral("Remote access device key"));
            const auto data = item.read();
            print(QStringLiteral("record"), data ? QString::fromUtf8(*data) : QStringLiteral("absent"));
            return 0;
        }
        const auto credential = tavrin::RemoteCredential::loadOrCreate(project, service);
        if (command == QLatin1String("adopt")) credential->adopt(arguments.value(2));
        if (command == QLatin1String("retire")) credential->retire();
        print(QStringLiteral("publicKey"), credential->publicKey());
        print(QStringLiteral("credentialID"), credential->credentialID().value_or(QStringLiteral("none")));
        print(QStringLiteral("storage"), tavrin::toString(credential->storage()));
    } catch (const tavrin::RemoteError &error) {
        print(QStringLiteral("failure"), error.safeDescription());
    }
    return 0;
}
