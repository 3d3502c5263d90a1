#include "AccountStandIn.h"
#include "ClientSupport.h"
#include "TavrinCore/TavrinToken.h"

#include <gtest/gtest.h>

using namespace testing_support;
using orvane::services::AccountStandIn;
using tavrin::TavrinClient;
using tavrin::TavrinError;
using namespace std::chrono_literals;

namespace {

TavrinClient standInClient(const AccountStandIn &service) { return makeClient(service.baseURL(), std::make_shared<tavrin::URLSessionTransport>()); }

// An identity token the stand-in issued for `nonce`, good for ten minutes.
QString issuedToken(const AccountStandIn &service, const QString &nonce)
{
    return service.issueIdentityToken(QStringLiteral("apple-user-1"), nonce, QDateTime::currentDateTimeUtc().addSecs(600));
}

QStringList keysInOrder(const QByteArray &body)
{
    // ordered_json keeps the order of the text. Plain nlohmann::json sorts its keys, so
    // {"nonce":1,"name":2} would come back as name, nonce and the order checks below would mean
    // nothing.
    const nlohmann::ordered_json object = nlohmann::ordered_json::parse(body.toStdString());
    QStringList keys;
    for (const auto &[key, value] : object.items()) keys.append(QString::fromStdString(key));
    return keys;
}

} // namespace

TEST(AccountEndpointsTest, CheckInSendsTheDeviceWithABearerOnlyWhenGivenAndAThreeSecondLimit)
{
    AccountStandIn service;
    const TavrinClient client = standInClient(service);
    const tavrin::CheckInResponse anonymous = testing_support::waitFor(client.checkIn(testDevice(), std::nullopt));
    EXPECT_EQ(anonymous.session, tavrin::CheckInResponse::Session::none);
    // As the service answers: whether this version is a prerelease, so a release build offers Our Apps.
    EXPECT_EQ(anonymous.status.isPrerelease, false);
    // The same answer gives different verdicts by the version asked about: 1.0.0 is no prerelease,
    // 1.1 is one.
    EXPECT_EQ(anonymous.status.versionCheck(QStringLiteral("1.0.0")).isPrerelease, false);
    EXPECT_EQ(anonymous.status.versionCheck(QStringLiteral("1.1")).isPrerelease, true);
    // The session token is chosen by the caller and becomes usable through this sign-in; a
    // check-in with the token of a refused sign-in reads expired.
    testing_support::waitFor(client.signIn(issuedToken(service, QStringLiteral("nonce")), QStringLiteral("nonce"), QStringLiteral("session-1"), testDevice().id,
                                           QString(), std::nullopt));
    const tavrin::CheckInResponse signedIn = testing_support::waitFor(client.checkIn(testDevice(), QStringLiteral("session-1")));
    EXPECT_EQ(signedIn.session, tavrin::CheckInResponse::Session::valid);
    EXPECT_TRUE(signedIn.account.has_value());

    // In order of arrival: 0 is the anonymous check-in, 1 the sign-in, 2 the check-in with the
    // session.
    const QList<AccountStandIn::Request> requests = service.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_FALSE(requests.at(0).headers.contains("authorization"));
    EXPECT_EQ(requests.at(2).headers.value("authorization"), QByteArray("Bearer session-1"));
    // Compared as bytes, so a reordered key, an added field or a blank between them fails here.
    EXPECT_EQ(requests.at(0).body, QByteArray(R"({"deviceID":"device-identifier-0123456789abcdefghijklmnopq","model":"Test Model","osVersion":"Linux 6.1","locale":"en_GB"})"));

    // The limit does not travel in the request, so a second client with a recording transport
    // shows what the transport was handed.
    auto recording = std::make_shared<RecordingTransport>();
    recording->push(200, R"({"session":"none"})");
    testing_support::waitFor(makeClient(service.baseURL(), recording).checkIn(testDevice(), std::nullopt));
    ASSERT_EQ(recording->sent().size(), 1);
    EXPECT_EQ(recording->sent().at(0).request.timeout, 3s);
    EXPECT_EQ(tavrin::URLSessionTransport::limits(recording->sent().at(0).request, std::nullopt), (tavrin::URLSessionTransport::Limits{3s, 3s}));
}

TEST(AccountEndpointsTest, SignInWritesTheAuthorizationCodeAfterTheNameOnlyWhenGiven)
{
    AccountStandIn service;
    const TavrinClient client = standInClient(service);
    const QString token = issuedToken(service, QStringLiteral("n"));
    testing_support::waitFor(client.signIn(token, QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("Ann"), std::nullopt));
    testing_support::waitFor(client.signIn(token, QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("Ann"), QStringLiteral("code")));
    ASSERT_EQ(service.requests().size(), 2);
    EXPECT_EQ(keysInOrder(service.requests().at(0).body), QStringList({"identityToken", "nonce", "sessionToken", "deviceID", "name"}));
    // The code is appended last and the other keys keep their places; without a code the key is
    // absent, not null.
    EXPECT_EQ(keysInOrder(service.requests().at(1).body), QStringList({"identityToken", "nonce", "sessionToken", "deviceID", "name", "authorizationCode"}));
    EXPECT_FALSE(service.requests().at(0).headers.contains("authorization"));
}

// The sign-in takes the identity token as the service checks it: signed by the stand-in's own key, not past
// its expiry, and naming the SHA-256 of the nonce the app sends; anything else is 401 and opens no session.
TEST(AccountEndpointsTest, SignInTakesOnlyAnUnexpiredIdentityTokenTheStandInIssuedForTheNonceSent)
{
    AccountStandIn service;
    AccountStandIn other;
    const TavrinClient client = standInClient(service);
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(600);
    const QString issued = issuedToken(service, QStringLiteral("nonce-1"));
    // The issued token's claims, changed after signing.
    const QList<QByteArray> parts = issued.toLatin1().split('.');
    // A token is three base64url parts joined by dots: header, claims, signature. Header and
    // signature are kept below and the claims swapped, so the signature no longer fits the text it
    // covers.
    nlohmann::json claims = nlohmann::json::parse(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString());
    claims["sub"] = "someone-else";
    // Token parts carry no = padding. With padding left in, the case could be refused for its form
    // and would say nothing about the signature.
    const QByteArray changedClaims = QByteArray::fromStdString(claims.dump()).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Sending the nonce's hash must fail because the service hashes what it gets, so a hash read
    // out of the token cannot stand in for the nonce itself.
    const struct {
        const char *name;
        QString token;
        QString nonce;
        bool accepted;
    } cases[] = {
        {"issued for this nonce", issued, QStringLiteral("nonce-1"), true},
        {"signed by another key", other.issueIdentityToken(QStringLiteral("apple-user-1"), QStringLiteral("nonce-1"), later), QStringLiteral("nonce-1"), false},
        {"claims changed after signing", QString::fromLatin1(parts[0] + '.' + changedClaims + '.' + parts[2]), QStringLiteral("nonce-1"), false},
        {"expired", service.issueIdentityToken(QStringLiteral("apple-user-1"), QStringLiteral("nonce-1"), QDateTime::currentDateTimeUtc().addSecs(-3600)),
         QStringLiteral("nonce-1"), false},
        {"another nonce", issued, QStringLiteral("nonce-2"), false},
        {"the nonce's hash sent as the nonce", issued, tavrin::TavrinToken::sha256Hex(QStringLiteral("nonce-1")), false},
        {"garbage", QStringLiteral("not a token"), QStringLiteral("nonce-1"), false},
        {"three empty parts", QStringLiteral(".."), QStringLiteral("nonce-1"), false},
        {"empty", QString(), QStringLiteral("nonce-1"), false},
    };
    // One session name per row, from session-1 up. Were it shared, the session opened by the
    // accepted row would make the refused ones read valid.
    int index = 0;
    for (const auto &c : cases) {
        const QString session = QStringLiteral("session-%1").arg(++index);
        auto signIn = client.signIn(c.token, c.nonce, session, testDevice().id, QStringLiteral("Ann"), std::nullopt);
        if (c.accepted)
            EXPECT_EQ(testing_support::waitFor(std::move(signIn)).accountID, QString::fromLatin1(AccountStandIn::accountID)) << c.name;
        else
            EXPECT_EQ(tavrinErrorOf(std::move(signIn)), TavrinError::status(401)) << c.name;
        // The status alone does not show that no session was opened, so the session is asked for
        // as well: expired after a refusal, valid after the accepted sign-in.
        const tavrin::CheckInResponse checked = testing_support::waitFor(client.checkIn(testDevice(), session));
        EXPECT_EQ(checked.session, c.accepted ? tavrin::CheckInResponse::Session::valid : tavrin::CheckInResponse::Session::expired) << c.name;
    }
}

TEST(AccountEndpointsTest, BrowserSignInAcceptsOnlyApplesAuthorizationPageForThisStateAndNonce)
{
    AccountStandIn service;
    const TavrinClient client = standInClient(service);
    // The start is given the SHA-256 of the verifier in base64url, and the completion below the
    // verifier itself under the same state.
    const QUrl accepted = testing_support::waitFor(client.startAppleSignIn(QStringLiteral("state-1"), QStringLiteral("nonce-hash"),
                                                                           tavrin::TavrinToken::sha256Base64URL(QStringLiteral("verifier")), QStringLiteral("d")));
    EXPECT_EQ(accepted.host(), QStringLiteral("appleid.apple.com"));
    const tavrin::AppleWebSignInResult completed =
        testing_support::waitFor(client.completeAppleSignIn(QStringLiteral("state-1"), QStringLiteral("ticket"), QStringLiteral("verifier"), QStringLiteral("session-2")));
    EXPECT_EQ(completed.appleUserID, QStringLiteral("apple-user-1"));

    // Each address differs from the accepted form in one point: path, port, fragment, a repeated
    // state, the nonce, the case of the scheme. QUrl lower-cases a scheme when it parses, so the
    // last can be told apart only in the text as received.
    const QStringList refused{
        QStringLiteral("https://appleid.apple.com/auth/other?state=state-1&nonce=nonce-hash"),
        QStringLiteral("https://appleid.apple.com:8443/auth/authorize?state=state-1&nonce=nonce-hash"),
        QStringLiteral("https://appleid.apple.com/auth/authorize?state=state-1&nonce=nonce-hash#top"),
        QStringLiteral("https://appleid.apple.com/auth/authorize?state=state-1&state=state-1&nonce=nonce-hash"),
        QStringLiteral("https://appleid.apple.com/auth/authorize?state=state-1&nonce=other"),
        QStringLiteral("HTTPS://appleid.apple.com/auth/authorize?state=state-1&nonce=nonce-hash"),
    };
    for (const QString &address : refused) {
        SCOPED_TRACE(address.toStdString());
        service.script("POST", QStringLiteral("auth/apple/start"),
                       {AccountStandIn::status(200, QByteArray::fromStdString(nlohmann::json{{"authorizationURL", address.toStdString()}}.dump()))});
        EXPECT_EQ(tavrinErrorOf(client.startAppleSignIn(QStringLiteral("state-1"), QStringLiteral("nonce-hash"), QStringLiteral("v"), QStringLiteral("d"))),
                  TavrinError::invalidResponse());
    }
}

TEST(AccountEndpointsTest, AppsAnswerNothingWhenUnchangedTheTagWhenGivenAndAStatusWithoutARefusedLine)
{
    const TransportLogCapture log;
    AccountStandIn service;
    const TavrinClient client = standInClient(service);
    const std::optional<TavrinClient::AppList> fresh = testing_support::waitFor(client.apps(std::nullopt));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->apps.size(), 1);
    EXPECT_EQ(fresh->etag, QString::fromLatin1(AccountStandIn::appsTag));
    // Sending back the tag just received means unchanged, and that is nullopt, not an empty list.
    // An empty list is a real answer, as the scripted one below shows.
    EXPECT_EQ(testing_support::waitFor(client.apps(fresh->etag)), std::nullopt);
    EXPECT_EQ(service.requests().at(1).headers.value("if-none-match"), QByteArray(AccountStandIn::appsTag));

    service.script("GET", QStringLiteral("apps"), {AccountStandIn::status(200, R"({"apps":[]})"), AccountStandIn::status(500)});
    // An empty tag differs from no tag: the header is sent with an empty value.
    const std::optional<TavrinClient::AppList> untagged = testing_support::waitFor(client.apps(QString()));
    ASSERT_TRUE(untagged);
    EXPECT_TRUE(untagged->apps.isEmpty());
    EXPECT_EQ(untagged->etag, std::nullopt);
    EXPECT_EQ(service.requests().at(2).headers.value("if-none-match"), QByteArray());
    // value() gives an empty array for a missing header too, so presence needs a check of its own.
    EXPECT_TRUE(service.requests().at(2).headers.contains("if-none-match"));
    EXPECT_EQ(tavrinErrorOf(client.apps(std::nullopt)), TavrinError::status(500));
    // The apps call leaves its failure to the general answered line; the account call logs a
    // refused line, as the last test here checks.
    EXPECT_TRUE(log.containing(QStringLiteral(" refused: HTTP ")).isEmpty());
    EXPECT_EQ(log.containing(QStringLiteral("GET /api/p/v1/apps answered: HTTP 500")).size(), 1);
}

TEST(AccountEndpointsTest, ATapSendsItsDestinationWithAnEightSecondLimitAndTakesAny2xxBody)
{
    AccountStandIn service;
    const TavrinClient client = standInClient(service);
    // The tap has no result to read, so a 2xx with an unreadable body still counts as done.
    service.script("POST", QStringLiteral("apps/{id}/clicks"), {AccountStandIn::status(200, "not json")});
    testing_support::waitFor(client.recordTap(QStringLiteral("app/1"), tavrin::OurAppDestination::testFlight));
    testing_support::waitFor(client.recordTap(QStringLiteral("app-2"), tavrin::OurAppDestination::website));
    ASSERT_EQ(service.requests().size(), 2);
    // The slash in the ID is sent as %2F; bare, it would split the ID into two path segments.
    EXPECT_EQ(service.requests().at(0).path(), QByteArray("/api/p/v1/apps/app%2F1/clicks"));
    EXPECT_EQ(service.requests().at(0).body, QByteArray(R"({"destination":"testflight"})"));

    auto recording = std::make_shared<RecordingTransport>();
    recording->push(204, {});
    testing_support::waitFor(makeClient(service.baseURL(), recording).recordTap(QStringLiteral("a"), tavrin::OurAppDestination::appStore));
    EXPECT_EQ(recording->sent().at(0).request.timeout, 8s);
}

TEST(AccountEndpointsTest, EndingASessionNeedsAJsonAnswer)
{
    AccountStandIn service;
    const TavrinClient client = standInClient(service);
    testing_support::waitFor(client.endSession(QStringLiteral("session")));
    // 204 is a success status, but without a body there is no JSON to read, so the client reports
    // an invalid answer. A tap accepts the same answer.
    service.script("DELETE", QStringLiteral("account/session"), {AccountStandIn::status(204, {})});
    const std::optional<TavrinError> empty = tavrinErrorOf(client.endSession(QStringLiteral("session")));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, TavrinError::invalidResponse());
    EXPECT_EQ(empty->userText(), QStringLiteral("The service gave an answer this version does not understand."));
    EXPECT_EQ(service.requests().at(0).headers.value("authorization"), QByteArray("Bearer session"));
}

TEST(AccountEndpointsTest, ScenarioStatusesAreThrownWithTheirRefusedLine)
{
    const TransportLogCapture log;
    AccountStandIn service;
    const TavrinClient client = standInClient(service);
    // 304 is thrown here as well: the account call takes no tag and has no unchanged result to
    // return.
    for (const int status : {401, 403, 413, 429, 503, 304}) {
        service.script("GET", QStringLiteral("account"), {AccountStandIn::status(status)});
        EXPECT_EQ(tavrinErrorOf(client.account(QStringLiteral("t"))), TavrinError::status(status)) << status;
        // The log grows over the rounds; the status in the text keeps the counts apart, so 1 means
        // this round logged its line once.
        EXPECT_EQ(log.containing(QStringLiteral("GET /api/p/v1/account refused: HTTP %1").arg(status)).size(), 1) << status;
    }
}
