#include "TwoInstancesSignIn.h"

#include "Orvane/App/ZembraServices.h"
#include "Platform/Bundle.h"
#include "TavrinAccount/AccountModel.h"
#include "TavrinAccount/BrowserSession.h"

#include "TestSupport.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

namespace two_instances {

int signInAsTheApplication(const QString &services)
{
    platform::Bundle::setMain(platform::Bundle::application());
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    const tavrin::TavrinConfiguration configuration = orvane::ZembraServices::configuration(services);
    // The application's account model on the data folder the application is given, so the same device and
    // secret-store items. Its opener hands the approval's callback to a second copy, which passes it on to
    // this one; here it goes to the waiting sign-in directly.
    const std::unique_ptr<tavrin::AccountModel> made = orvane::ZembraServices::applicationAccount(
        configuration, qEnvironmentVariable("ORVANE_DATA_ROOT"),
        tavrin::BrowserSession::standInOpener(orvane::ZembraServices::approvalAddress(configuration),
                                              [](const QString &callback) { tavrin::BrowserSession::deliver(callback); }));
    tavrin::AccountModel &account = *made;
    // Started as the application starts it: the sign-in waits for the network watch, as a user's click does.
    account.start();
    testing_support::spinUntil([&] { return account.connectivity() && account.connectivity()->isOnline(); });
    account.signInWithAppleInBrowser();
    // Signed in once the secret store holds the account, as the next launch reads it.
    const auto stored = [&] {
        try {
            return account.store()->load().has_value();
        } catch (const std::exception &) {
            return false;
        }
    };
    const bool signedIn = testing_support::spinUntil([&] { return account.isSignedIn() && stored(); }, 20000);
    const QString answer = signedIn ? QStringLiteral("ok ") + account.device().id
                                    : QStringLiteral("error not signed in: ") + (account.notice() ? account.notice()->title : QStringLiteral("no notice"));
    std::printf("%s\n", answer.toUtf8().constData());
    std::fflush(stdout);
    account.stop();
    testing_support::waitFor(account.shutdown());
    return signedIn ? 0 : 1;
}

} // namespace two_instances
