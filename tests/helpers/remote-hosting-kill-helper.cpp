// remote-hosting-kill-helper ROOT on|show: the services hub on the data folder ROOT as the application
// builds it, its account in memory and its service out of reach. "on" turns on "Allow remote control"
// through the remote model, as the switch does, prints "on" and waits to be killed; "show" prints
// "hosting on" or "hosting off" and leaves.
#include "Orvane/App/ZembraServices.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "TavrinAccount/AccountStore.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace orvane;

namespace {

std::unique_ptr<tavrin::AccountModel> accountInMemory(const tavrin::TavrinConfiguration &configuration, tavrin::AccountModel::BrowserOpener)
{
    tavrin::TavrinClient client(configuration,
                                tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                       tavrin::DistributionChannel::direct(), tavrin::ClientPlatform::macos),
                                std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
    tavrin::AccountModel::Options options;
    options.device = tavrin::DeviceDescription{QStringLiteral("hosting-kill-device-0123"), QStringLiteral("Test"), QStringLiteral("Linux"),
                                               QStringLiteral("en")};
    options.appName = QStringLiteral("Orvane");
    options.openBrowser = [](QUrl, QString, platform::Cancellation) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    return std::make_unique<tavrin::AccountModel>(std::move(client), std::make_shared<const tavrin::InMemoryAccountStore>(),
                                                  platform::UserDefaults::inMemory(), tavrin::AccountModel::Storage(QStringLiteral("Orvane.Tavrin")),
                                                  std::move(options));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "on") != 0 && std::strcmp(argv[2], "show") != 0)) {
        std::fputs("usage: remote-hosting-kill-helper ROOT on|show\n", stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ZembraServices::Parts parts;
    parts.account = &accountInMemory;
    parts.standIn = ZembraServices::unreachableBaseURL().toString();
    // Lives until the process ends: the killed copy never stops it, and neither does the one that shows.
    auto *hub = new ZembraServices(QFile::decodeName(argv[1]), false, false, std::move(parts));
    if (std::strcmp(argv[2], "show") == 0) {
        std::printf("hosting %s\n", hub->remote().hostingEnabled() ? "on" : "off");
        std::fflush(stdout);
        std::_Exit(0);
    }
    hub->remote().setHostingEnabled(true);
    std::printf("on\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
