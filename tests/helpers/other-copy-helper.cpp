// other-copy-helper SERVICES DEVICE: a copy of the application run by someone else on this computer,
// against a local run's services at SERVICES, trying to act for DEVICE (another copy's). One line per
// step, as "<step> <outcome>":
//   start-unproven STATUS      a browser sign-in started for DEVICE without a device proof
//   start-own-key STATUS       the same, proven with this process's own key
//   sign-in-as-device OUTCOME  a whole browser sign-in for DEVICE proven with this process's own key:
//                              "session" when it got one, else the status that refused it
//   sign-in-own-key STATUS     a native sign-in for DEVICE proven with its own key (the identity token is not the provider's)
//   signed-in DEVICE2          its own browser sign-in, as its own device DEVICE2, went through
// and then, under a session for DEVICE when it got one, else under its own:
//   join-device STATUS         a remote-access join for DEVICE
//   register-device STATUS     a node registered with the control plane with that join's key ("none": no key)
//   identity-device NAME       the device the identity token given to that session names
//   join-device-key STATUS     a join for DEVICE under a device key of its own, which redeemed an invite
//                              that session made ("failed" when it got no key)
// Exits 0 once every step ran, whatever their outcomes.
//
// other-copy-helper SERVICES --callback-from-process-list: watches every process's arguments for a sign-in's
// callback address, as anyone may read them, copies it and finishes that sign-in first with a session of
// its own and a verifier of its guessing:
//   copied-callback yes|none        whether an address turned up (within two minutes)
//   approval-again same-ticket|other-ticket|STATUS
//                                   "auth/apple/approval" asked again at once for the copied state: whether
//                                   its callback carries the copied ticket or another one
//   complete-unproven STATUS        "auth/apple/complete" with the copied state and ticket, no device proof
//   complete-own-key STATUS         the same, proven with this process's own key
//   account-own-session STATUS      GET "account" under the session token the last one named
//   restart-copied-state STATUS     "auth/apple/start" again with the copied state, for a device of its own,
//                                   with a verifier and a key of its own
//   complete-restarted STATUS       "auth/apple/complete" with that verifier, the copied ticket and its own key
#include "TavrinAccount/DeviceProofTransport.h"
#include "TavrinCore/AppleWebSignIn.h"
#include "TavrinCore/Base64URL.h"
#include "TavrinCore/TavrinToken.h"
#include "TavrinCore/SigningKey.h"
#include "TavrinRemote/RemoteAPI.h"
#include "TavrinRemote/RemoteCredential.h"
#include "TavrinRemote/RemoteError.h"
#include "TavrinRemote/RemoteInvites.h"
#include "TavrinRemote/SigningTransport.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QUrlQuery>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <variant>

using namespace tavrin;

namespace {

template <typename T>
std::optional<T> run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    bool ended = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (...) {
        }
        ended = true;
        loop.quit();
    };
    auto running = body();
    if (!ended) loop.exec();
    return result;
}

void say(const char *step, const QString &outcome)
{
    std::printf("%s %s\n", step, outcome.toUtf8().constData());
    std::fflush(stdout);
}

QString statusOf(const std::optional<TransportResponse> &response) { return response ? QString::number(response->status) : QStringLiteral("none"); }

TavrinClient client(const QUrl &base, std::shared_ptr<const TavrinTransport> transport)
{
    return TavrinClient(TavrinConfiguration{QStringLiteral("orvane"), base, QStringLiteral("orvane-auth")},
                        ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"), DistributionChannel(QStringLiteral("direct")),
                                       ClientPlatform::macos),
                        std::move(transport), [] { return true; });
}

nlohmann::ordered_json startBody(const QString &state, const QString &device)
{
    nlohmann::ordered_json body;
    body["state"] = state.toStdString();
    body["nonceHash"] = TavrinToken::sha256Hex(TavrinToken::random()).toStdString();
    body["verifierHash"] = TavrinToken::sha256Base64URL(TavrinToken::random()).toStdString();
    body["deviceID"] = device.toStdString();
    return body;
}

// A whole browser sign-in naming `device`, through the stand-in's approval: the session's token, or the
// status of the step that refused it.
std::variant<QString, int> browserSignIn(const TavrinClient &client, const QString &device)
{
    const QString state = TavrinToken::random();
    const QString verifier = TavrinToken::random();
    const QString sessionToken = TavrinToken::random();
    nlohmann::ordered_json start = startBody(state, device);
    start["verifierHash"] = TavrinToken::sha256Base64URL(verifier).toStdString();
    const std::optional<TransportResponse> started = run(client.exchange(QStringLiteral("auth/apple/start"), {}, "POST", std::nullopt, start));
    if (!started || started->status != 200) return started ? started->status : 0;
    const std::optional<TransportResponse> approval = run(client.exchange(
        QStringLiteral("auth/apple/approval"), {{QStringLiteral("state"), state}, {QStringLiteral("scheme"), QStringLiteral("orvane-auth")}}, "GET",
        std::nullopt));
    if (!approval || approval->status != 200) return approval ? approval->status : 0;
    const nlohmann::json answer = nlohmann::json::parse(approval->body.toStdString(), nullptr, false);
    std::optional<QString> ticket;
    if (answer.is_object() && answer.contains("callback") && answer.at("callback").is_string()) {
        try {
            ticket = AppleWebSignIn::parseCallback(QString::fromStdString(answer.at("callback").get<std::string>()), QStringLiteral("orvane-auth"), state);
        } catch (const std::exception &) {
        }
    }
    if (!ticket) return 0;
    nlohmann::ordered_json complete;
    complete["state"] = state.toStdString();
    complete["ticket"] = ticket->toStdString();
    complete["verifier"] = verifier.toStdString();
    complete["sessionToken"] = sessionToken.toStdString();
    const std::optional<TransportResponse> completed = run(client.exchange(QStringLiteral("auth/apple/complete"), {}, "POST", std::nullopt, complete));
    if (!completed || completed->status != 200) return completed ? completed->status : 0;
    return sessionToken;
}

// A device key of this process's own, kept in memory.
class MemoryKeyStore final : public RemoteKeyStore {
public:
    std::optional<QByteArray> read() const override { return m_data; }
    void store(const std::optional<QByteArray> &data) const override { m_data = data; }
    std::optional<std::pair<QByteArray, KeychainItem::Location>> readLocated() const override
    {
        if (!m_data) return std::nullopt;
        return std::pair(*m_data, KeychainItem::Location::login);
    }
    KeychainItem::Location save(const QByteArray &data) const override
    {
        m_data = data;
        return KeychainItem::Location::login;
    }

private:
    mutable std::optional<QByteArray> m_data;
};

// A sign-in's callback address on the command line of any process of this computer, looked for every
// few milliseconds until `patience` ends.
std::optional<QString> callbackFromProcessList(std::chrono::milliseconds patience)
{
    const QByteArray prefix = "orvane-auth://callback?";
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < patience.count()) {
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (pid.toInt() <= 0) continue;
            QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (!file.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray &argument : file.readAll().split('\0'))
                if (argument.startsWith(prefix)) return QString::fromUtf8(argument);
        }
        QThread::msleep(2);
    }
    return std::nullopt;
}

int finishCopiedSignIn(const TavrinClient &unproven, const TavrinClient &own)
{
    const std::optional<QString> callback = callbackFromProcessList(std::chrono::minutes(2));
    say("copied-callback", callback ? QStringLiteral("yes") : QStringLiteral("none"));
    if (!callback) return 0;
    const QUrlQuery query{QUrl(*callback)};
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const std::optional<TransportResponse> again = run(unproven.exchange(
        QStringLiteral("auth/apple/approval"), {{QStringLiteral("state"), state}, {QStringLiteral("scheme"), QStringLiteral("orvane-auth")}}, "GET",
        std::nullopt));
    if (again && again->status == 200) {
        const nlohmann::json answer = nlohmann::json::parse(again->body.toStdString(), nullptr, false);
        std::optional<QString> ticket;
        if (answer.is_object() && answer.contains("callback") && answer.at("callback").is_string()) {
            try {
                ticket = AppleWebSignIn::parseCallback(QString::fromStdString(answer.at("callback").get<std::string>()), QStringLiteral("orvane-auth"), state);
            } catch (const std::exception &) {
            }
        }
        say("approval-again", ticket == query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded) ? QStringLiteral("same-ticket")
                                                                                                     : QStringLiteral("other-ticket"));
    } else {
        say("approval-again", statusOf(again));
    }
    QString sessionToken;
    for (const auto &[step, as] : {std::pair("complete-unproven", &unproven), std::pair("complete-own-key", &own)}) {
        sessionToken = TavrinToken::random();
        nlohmann::ordered_json complete;
        complete["state"] = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toStdString();
        complete["ticket"] = query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded).toStdString();
        complete["verifier"] = TavrinToken::random().toStdString();
        complete["sessionToken"] = sessionToken.toStdString();
        say(step, statusOf(run(as->exchange(QStringLiteral("auth/apple/complete"), {}, "POST", std::nullopt, complete))));
    }
    say("account-own-session", statusOf(run(own.exchange(QStringLiteral("account"), {}, "GET", sessionToken))));
    const QString verifier = TavrinToken::random();
    nlohmann::ordered_json start = startBody(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded),
                                             QStringLiteral("other-user-device-") + TavrinToken::random().left(8));
    start["verifierHash"] = TavrinToken::sha256Base64URL(verifier).toStdString();
    say("restart-copied-state", statusOf(run(own.exchange(QStringLiteral("auth/apple/start"), {}, "POST", std::nullopt, start))));
    nlohmann::ordered_json complete;
    complete["state"] = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toStdString();
    complete["ticket"] = query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded).toStdString();
    complete["verifier"] = verifier.toStdString();
    complete["sessionToken"] = TavrinToken::random().toStdString();
    say("complete-restarted", statusOf(run(own.exchange(QStringLiteral("auth/apple/complete"), {}, "POST", std::nullopt, complete))));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: other-copy-helper SERVICES DEVICE | --callback-from-process-list\n", stderr);
        return 2;
    }
    const QUrl base(QString::fromLocal8Bit(argv[1]));
    const QString victim = QString::fromLocal8Bit(argv[2]);
    const auto plain = std::make_shared<const URLSessionTransport>();
    const auto proving = std::make_shared<const DeviceProofTransport>(plain, std::make_shared<const SigningKey>());
    const TavrinClient unproven = client(base, plain);
    const TavrinClient own = client(base, proving);
    if (victim == QLatin1String("--callback-from-process-list")) return finishCopiedSignIn(unproven, own);

    say("start-unproven", statusOf(run(unproven.exchange(QStringLiteral("auth/apple/start"), {}, "POST", std::nullopt,
                                                         startBody(TavrinToken::random(), victim)))));
    say("start-own-key", statusOf(run(own.exchange(QStringLiteral("auth/apple/start"), {}, "POST", std::nullopt,
                                                   startBody(TavrinToken::random(), victim)))));

    std::optional<QString> victimSession;
    {
        const std::variant<QString, int> signedIn = browserSignIn(own, victim);
        if (const QString *session = std::get_if<QString>(&signedIn)) victimSession = *session;
        say("sign-in-as-device", victimSession ? QStringLiteral("session") : QString::number(std::get<int>(signedIn)));
    }
    nlohmann::ordered_json signIn;
    signIn["identityToken"] = "e30.e30.AAAA";
    signIn["nonce"] = TavrinToken::random().toStdString();
    signIn["sessionToken"] = TavrinToken::random().toStdString();
    signIn["deviceID"] = victim.toStdString();
    signIn["name"] = "Other";
    say("sign-in-own-key", statusOf(run(own.exchange(QStringLiteral("account/sign-in"), {}, "POST", std::nullopt, signIn))));

    // Its own sign-in, as its own device, all the way through the stand-in's approval.
    const QString device = QStringLiteral("other-user-device-") + TavrinToken::random().left(8);
    const std::variant<QString, int> ownSignIn = browserSignIn(own, device);
    const std::optional<QString> ownSession = std::holds_alternative<QString>(ownSignIn) ? std::optional(std::get<QString>(ownSignIn)) : std::nullopt;
    say("signed-in", ownSession ? device : QStringLiteral("none"));
    const std::optional<QString> session = victimSession ? victimSession : ownSession;

    const RemoteAPI api(own, RemoteSessionProvider([session]() -> QCoro::Task<std::optional<QString>> { co_return session; }),
                        RemoteTiming::system());
    std::optional<JoinReady> joined;
    const auto joining = [&]() -> QCoro::Task<QString> {
        try {
            joined = co_await api.join(victim, std::nullopt, QStringLiteral("Other"));
            co_return QStringLiteral("200");
        } catch (const RemoteError &error) {
            co_return QString::number(error.status());
        }
    };
    say("join-device", run(joining()).value_or(QStringLiteral("failed")));
    // With a join's key it would register a node of its own in the device's place.
    std::optional<TransportResponse> registered;
    if (joined) {
        ServiceRequest request;
        request.method = "POST";
        request.url = QUrl(joined->controlURL + QStringLiteral("/register"));
        request.setHeader("Content-Type", "application/json");
        request.body = QByteArray::fromStdString(
            nlohmann::json{{"nodeKey", "lnodekey:other-user"}, {"authKey", joined->authKey.toStdString()}, {"hostname", "Other"}}.dump());
        registered = run(plain->send(request, std::nullopt, {}));
    }
    say("register-device", joined ? statusOf(registered) : QStringLiteral("none"));
    const auto identity = [&]() -> QCoro::Task<QString> {
        const QString handshakeKey = SigningKey().publicKey();
        const QByteArray token = co_await api.identity(std::nullopt, handshakeKey);
        const nlohmann::json signedToken = nlohmann::json::parse(token.toStdString(), nullptr, false);
        if (!signedToken.is_object() || !signedToken.contains("payload")) co_return QStringLiteral("unreadable");
        const std::optional<QByteArray> payload = dataFromBase64URL(QString::fromStdString(signedToken.at("payload").get<std::string>()));
        const nlohmann::json claims = payload ? nlohmann::json::parse(payload->toStdString(), nullptr, false) : nlohmann::json();
        co_return claims.is_object() && claims.contains("device") ? QString::fromStdString(claims.at("device").get<std::string>()) : QStringLiteral("none");
    };
    say("identity-device", run(identity()).value_or(QStringLiteral("refused")));

    // A device key the service admitted through an invite of that session's own making.
    const auto credential = RemoteCredential::loadOrCreate(QStringLiteral("orvane"), std::make_shared<MemoryKeyStore>(),
                                                           std::make_shared<UnavailableSecureEnclave>());
    const RemoteAPI keyed(client(base, std::make_shared<SigningTransport>(plain, credential, RemoteTiming::system())), credential, RemoteTiming::system());
    const auto keyJoining = [&]() -> QCoro::Task<QString> {
        try {
            // Named before the co_await: g++ 12 destroys a temporary aggregate inside one twice.
            const InviteCreateRequest asked{std::nullopt, QStringLiteral("Other"), std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt};
            const RemoteInvite invite = co_await api.createInvite(asked);
            const RemoteInvites invites(keyed, device, QStringLiteral("com.zembra.Orvane"), {});
            co_await invites.redeem(invite.code, QStringLiteral("Other"));
        } catch (const std::exception &) {
            co_return QStringLiteral("failed");
        }
        try {
            co_await keyed.join(victim, std::nullopt, QStringLiteral("Other"));
            co_return QStringLiteral("200");
        } catch (const RemoteError &error) {
            co_return QString::number(error.status());
        }
    };
    say("join-device-key", run(keyJoining()).value_or(QStringLiteral("failed")));
    return 0;
}
