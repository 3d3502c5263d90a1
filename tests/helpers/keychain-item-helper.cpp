// A keychain item on the system's Secret Service, for the tests of the live calls: each run does one
// operation and prints what it found as key=value lines.
//   keychain-item-helper save DATA | read | read-location | remove | device BUNDLE
#include "TavrinDevice/DeviceIdentity.h"
#include "TavrinDevice/KeychainItem.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const auto print = [](const QString &key, const QString &value) { std::printf("%s=%s\n", qPrintable(key), qPrintable(value)); };
    const tavrin::KeychainItem item(QStringLiteral("com.zembra.Orvane.test"), QStringLiteral("session"), QStringLiteral("Account"));
    try {
        const QString command = arguments.value(0);
        if (command == QLatin1String("save")) {
            print(QStringLiteral("location"), tavrin::KeychainItem::toString(item.save(arguments.value(1).toUtf8())));
        } else if (command == QLatin1String("read")) {
            if (const auto data = item.read()) print(QStringLiteral("data"), QString::fromUtf8(*data));
            else print(QStringLiteral("absent"), QStringLiteral("1"));
        } else if (command == QLatin1String("read-location")) {
            if (const auto found = item.readWithLocation()) print(QStringLiteral("location"), tavrin::KeychainItem::toString(found->second));
            else print(QStringLiteral("absent"), QStringLiteral("1"));
        } else if (command == QLatin1String("remove")) {
            item.store(std::nullopt);
            print(QStringLiteral("removed"), QStringLiteral("1"));
        } else if (command == QLatin1String("device")) {
            tavrin::DeviceIdentity::Sources sources = tavrin::DeviceIdentity::Sources::system();
            sources.machineIDFiles.clear();
            print(QStringLiteral("id"), tavrin::DeviceIdentity::current(arguments.value(1), sources).id);
        } else {
            return 2;
        }
    } catch (const tavrin::KeychainFailure &failure) {
        print(QStringLiteral("failure"), failure.safeDescription());
        print(QStringLiteral("text"), failure.userText());
    }
    return 0;
}
