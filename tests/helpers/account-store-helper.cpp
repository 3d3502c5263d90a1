// The account model's store on the system's Secret Service, for the tests of the live store: each run
// does one thing and prints what it found as key=value lines.
//   account-store-helper DEFAULTS cases        the store's cases, one line each
//   account-store-helper DEFAULTS put DATA     raw data in the account item
//   account-store-helper DEFAULTS signed-in [SERVICE]  a whole signed-in account in the account item (of
//                                              SERVICE instead of the model's)
//   account-store-helper DEFAULTS launch       a model's start-up: what it loaded
//   account-store-helper DEFAULTS loop BASE    signs in and out against the service at BASE until killed
//   account-store-helper DEFAULTS production   the application's model as made, never started
#include "TavrinAccount/AccountModel.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>

#include <cstdio>

namespace {

// Flushes after each line because standard output into a pipe is held in a buffer: a run killed
// midway, as loop is, would otherwise lose lines it had already printed.
void print(const QString &key, const QString &value)
{
    std::printf("%s=%s\n", qPrintable(key), qPrintable(value));
    std::fflush(stdout);
}

// Shared by the models of makeModel and by the store main opens itself, so what signed-in or put
// writes is what launch later loads.
const QString service = QStringLiteral("com.zembra.Orvane.account");

// The value of online is captured by the client's closure and stays the same for the model's whole
// life. The model keeps its account in the same item that main reads directly, while its defaults
// come from the given file.
std::unique_ptr<tavrin::AccountModel> makeModel(const QString &defaultsFile, const QUrl &base, bool online)
{
    tavrin::TavrinClient client(tavrin::TavrinConfiguration{QStringLiteral("p"), base, QStringLiteral("orvane-auth")},
                                tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                       tavrin::DistributionChannel::direct(), tavrin::ClientPlatform::macos),
                                std::make_shared<const tavrin::URLSessionTransport>(), [online] { return online; });
    tavrin::AccountModel::Options options;
    options.device = tavrin::DeviceDescription{QStringLiteral("HELPER01-device"), QStringLiteral("Test"), QStringLiteral("Linux 6.1"), QStringLiteral("en")};
    // The page answers at once with a well-formed ticket for the request's state.
    options.openBrowser = [](QUrl address, QString, platform::Cancellation) -> QCoro::Task<std::optional<QString>> {
        // The state is taken from the request's own address, so each answer belongs to the sign-in
        // that asked for it. No browser opens, and the coroutine ends without ever suspending.
        co_return QStringLiteral("orvane-auth://callback?state=%1&ticket=%2")
            .arg(QUrlQuery(address).queryItemValue(QStringLiteral("state")), QString(43, QLatin1Char('T')));
    };
    return std::make_unique<tavrin::AccountModel>(std::move(client), std::make_shared<const tavrin::KeychainAccountStore>(service, QStringLiteral("Account")),
                                                  platform::UserDefaults(defaultsFile), tavrin::AccountModel::Storage(QStringLiteral("Orvane.Tavrin")),
                                                  std::move(options));
}

// The account is read and written off the model's thread: its start-up ends when the read (or the
// clearing a suppressed restore asks for) does.
void awaitLoad(const tavrin::AccountModel &model)
{
    while (model.isLoadingAccount() || model.isSavingAccount()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// Exits with 2 for an unknown or absent command. A keychain failure is reported as a line and
// still exits with 0, so a caller has to read the output as well as the exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program's name, so DEFAULTS is at 0, the command at 1 and its operand at 2.
    // Reading with value() gives an empty string for an absent argument, which is how a run
    // without a command falls through to the last branch.
    const QStringList arguments = app.arguments().mid(1);
    const QString defaultsFile = arguments.value(0);
    const QString command = arguments.value(1);
    const tavrin::KeychainAccountStore store(service, QStringLiteral("Account"));
    try {
        if (command == QLatin1String("cases")) {
            const tavrin::StoredAccount account{QStringLiteral("account-1"), QStringLiteral("token"), QStringLiteral("apple"), QStringLiteral("e@x"),
                                                QStringLiteral("N")};
            // Saving no account first clears what an earlier run may have left, so the absent case
            // does not depend on the keyring's state.
            store.save(std::nullopt);
            print(QStringLiteral("absent"), store.load() ? QStringLiteral("0") : QStringLiteral("1"));
            store.save(account);
            print(QStringLiteral("roundtrip"), store.load() == account ? QStringLiteral("1") : QStringLiteral("0"));
            tavrin::StoredAccount expired = account;
            // An account with an empty token must come back as an account with its other fields
            // intact, not as no account at all.
            expired.token.clear();
            store.save(expired);
            print(QStringLiteral("expired"), store.load() == expired ? QStringLiteral("1") : QStringLiteral("0"));
            store.save(std::nullopt);
            print(QStringLiteral("removed"), store.load() ? QStringLiteral("0") : QStringLiteral("1"));
        } else if (command == QLatin1String("put")) {
            // Writes through the underlying item, past the store's own encoding, so DATA need not
            // be a valid account.
            store.item().save(arguments.value(2).toUtf8());
            const std::optional<tavrin::StoredAccount> loaded = store.load();
            print(QStringLiteral("loaded"), loaded ? QStringLiteral("1") : QStringLiteral("0"));
            // Read after load() on purpose: it shows whether loading, even of data that gave no
            // account, left the bytes in the item as they were.
            print(QStringLiteral("kept"), store.item().read() == arguments.value(2).toUtf8() ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (command == QLatin1String("signed-in")) {
            const tavrin::KeychainAccountStore chosen(arguments.size() > 2 ? arguments.at(2) : service, QStringLiteral("Account"));
            // The values match what launch checks: the same two identifiers, a token of 43
            // characters, and an email and name that are not empty.
            chosen.save(tavrin::StoredAccount{QStringLiteral("account-1"), QString(43, QLatin1Char('T')), QStringLiteral("apple-user-1"),
                                             QStringLiteral("person@example.com"), QStringLiteral("Test Person")});
            print(QStringLiteral("saved"), chosen.load() ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (command == QLatin1String("launch")) {
            // The client is told it is offline and given a loopback address, so the outcome turns
            // on the stored item and the defaults file and not on a service.
            const auto model = makeModel(defaultsFile, QUrl(QStringLiteral("http://127.0.0.1:1/")), false);
            awaitLoad(*model);
            const std::optional<tavrin::StoredAccount> &account = model->account();
            // Whole: every field as the sign-in wrote it.
            const bool whole = account && account->accountID == QLatin1String("account-1") && account->token.size() == 43 &&
                               account->appleUserID == QLatin1String("apple-user-1") && !account->email.isEmpty() && !account->name.isEmpty();
            // An account whose token had been cleared has size 0 instead of 43 and prints partial;
            // none means the model holds no account.
            print(QStringLiteral("account"), !account ? QStringLiteral("none") : whole ? QStringLiteral("whole") : QStringLiteral("partial"));
            // Asks the item again through a separate store once start-up has ended, so a start-up
            // that cleared the item can be told from one that merely did not load it.
            print(QStringLiteral("stored"), store.load() ? QStringLiteral("1") : QStringLiteral("0"));
        } else if (command == QLatin1String("production")) {
            // This model makes its own store and defaults; the DEFAULTS argument is not used here.
            // The host is under the reserved .invalid domain, which does not resolve.
            tavrin::AccountModel model(tavrin::TavrinConfiguration{QStringLiteral("p"), QUrl(QStringLiteral("https://service.invalid/")),
                                                                   QStringLiteral("orvane-auth")},
                                       tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                              tavrin::DistributionChannel::direct(), tavrin::ClientPlatform::macos),
                                       tavrin::AccountModel::KeychainServices(QStringLiteral("com.zembra.Orvane")),
                                       tavrin::AccountModel::Storage(QStringLiteral("Orvane.Tavrin")));
            awaitLoad(model);
            // The cast gives null if the model's store is of another kind, and item then prints
            // none.
            const auto *kept = dynamic_cast<const tavrin::KeychainAccountStore *>(model.store().get());
            print(QStringLiteral("item"), kept ? kept->item().service + QLatin1Char('/') + kept->item().account + QLatin1Char('/') + kept->item().label
                                               : QStringLiteral("none"));
            print(QStringLiteral("online"), model.isOnline() ? QStringLiteral("true") : QStringLiteral("false"));
            print(QStringLiteral("watch"), model.connectivity() ? QStringLiteral("1") : QStringLiteral("0"));
            // The first call returns the client's own check and the second runs it, so the model's
            // answer and the client's can be compared.
            print(QStringLiteral("clientOnline"), model.client().isOnline()() ? QStringLiteral("true") : QStringLiteral("false"));
            print(QStringLiteral("defaults"), model.defaults().filePath());
            print(QStringLiteral("appName"), model.appName());
            print(QStringLiteral("device"), QString::number(model.device().id.size()));
            print(QStringLiteral("ended"), QString::number(model.endedSessionTokens().size()));
        } else if (command == QLatin1String("loop")) {
            const auto model = makeModel(defaultsFile, QUrl(arguments.value(2)), true);
            tavrin::AccountModel *current = model.get();
            awaitLoad(*current);
            int rounds = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [current, &rounds] {
                // Signing in and out spans many turns of the event loop while the timer fires on
                // each, so without this check a second operation would start on top of a running
                // one.
                if (current->isBusy()) return;
                if (current->isSignedIn()) {
                    current->signOut();
                    // Printed once, at the first sign-out. That is reached only after a sign-in
                    // has succeeded, so whoever waits for the line knows the loop really turns.
                    if (++rounds == 1) print(QStringLiteral("looping"), QStringLiteral("1"));
                } else {
                    current->signInWithAppleInBrowser();
                }
            });
            // An interval of 0 fires whenever the event loop has handled its pending events,
            // leaving hardly a pause between one operation and the next.
            tick.start(0);
            return app.exec();
        } else {
            return 2;
        }
    } catch (const tavrin::KeychainFailure &failure) {
        print(QStringLiteral("failure"), failure.safeDescription());
    }
    return 0;
}
