#include "RemoteSupport.h"
#include "TavrinCore/Base64URL.h"
#include "TavrinCore/TavrinToken.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using orvane::services::RemoteStandIn;

namespace {

// Members are built in the order they are declared, and transport's initialiser reads inner and
// key, so both must stay above it.
struct Signing {
    MemoryCredential key;
    std::shared_ptr<RecordingTransport> inner = std::make_shared<RecordingTransport>();
    SigningTransport transport{inner, key.credential, RemoteTiming::system()};

    // Gives back the request as the inner transport received it. No answer needs scripting,
    // because the recorder replies 200 with "{}" when its script is empty; if send throws, last()
    // is not reached.
    ServiceRequest sent(ServiceRequest request) const
    {
        testing_support::waitFor(transport.send(std::move(request), std::nullopt, {}));
        return inner->sent().last().request;
    }
};

ServiceRequest marked(QByteArray method, const char *url, QByteArray body = {})
{
    ServiceRequest request;
    request.method = std::move(method);
    request.url = QUrl(QString::fromLatin1(url));
    request.body = std::move(body);
    // The mark asks for a signature and is taken off a signed request before it leaves. A marked
    // request without a URL passes through unchanged, mark included.
    request.setHeader("X-Tavrin-Remote-Sign", "1");
    return request;
}

} // namespace

TEST(SigningTransportTest, OnlyMarkedRequestsAreSignedAsTheyLeave)
{
    Signing signing;
    signing.key.credential->adopt(QStringLiteral("cred-1"));

    ServiceRequest plain;
    plain.method = "GET";
    plain.url = QUrl(QStringLiteral("http://127.0.0.1/x"));
    // The whole header list is compared, so an unmarked request must keep even a nonce the caller
    // set itself.
    plain.setHeader("X-Remote-Nonce", "mine");
    EXPECT_EQ(signing.sent(plain).headers, plain.headers);

    ServiceRequest withoutURL = marked("GET", "");
    EXPECT_EQ(signing.sent(withoutURL).headers, withoutURL.headers);

    // The empty method has to be signed as "GET", and the query has to be signed with its %20
    // still encoded, as the canonical text below shows.
    ServiceRequest request = marked({}, "http://127.0.0.1/api/orvane/v1/remote/peers?realm=r%201");
    // Spelled in lower case on purpose for the count below: replacement must ignore case, or the
    // stale nonce would travel beside the new one and the count would be 2.
    request.setHeader("x-remote-nonce", "stale");
    const ServiceRequest out = signing.sent(request);
    EXPECT_FALSE(out.hasHeader("X-Tavrin-Remote-Sign"));
    EXPECT_NE(out.header("X-Remote-Nonce"), QByteArray("stale"));
    EXPECT_EQ(std::count_if(out.headers.begin(), out.headers.end(), [](const auto &header) { return header.first.toLower() == "x-remote-nonce"; }), 1);
    EXPECT_EQ(out.header("X-Remote-Credential"), QByteArray("cred-1"));
    // Seven fields joined by newlines, in a fixed order that is itself part of what is signed.
    // Time and nonce are read back from the sent headers, because they are made while signing; the
    // last field is the hash of an empty body.
    const QByteArray canonical = QByteArrayList{RemoteProtocol::deviceRequestLabel, "orvane", "GET", "/api/orvane/v1/remote/peers?realm=r%201",
                                                *out.header("X-Remote-Timestamp"), *out.header("X-Remote-Nonce"),
                                                TavrinToken::sha256Hex(QByteArray()).toLatin1()}
                                     .join('\n');
    EXPECT_TRUE(RemoteP256::verify(*dataFromBase64URL(signing.key.credential->publicKey()), canonical,
                                   *dataFromBase64URL(QString::fromLatin1(*out.header("X-Remote-Signature")))));
}

TEST(SigningTransportTest, AFailedSignatureSendsNothing)
{
    Signing signing;
    EXPECT_THROW(testing_support::waitFor(signing.transport.send(marked("GET", "http://127.0.0.1/x"), std::nullopt, {})), RemoteError);
    signing.key.credential->adopt(QStringLiteral("cred-1"));
    signing.key.credential->retire();
    // The first send fails for want of an adopted credential, this one because the adopted
    // credential was retired. Neither may fall back to sending the request unsigned.
    EXPECT_THROW(testing_support::waitFor(signing.transport.send(marked("GET", "http://127.0.0.1/x"), std::nullopt, {})), RemoteError);
    EXPECT_TRUE(signing.inner->sent().isEmpty());
}

TEST(SigningTransportTest, NoLogLineHoldsATokenKeyOrSignature)
{
    RemoteStandIn service;
    service.addAccount(sessionToken, QStringLiteral("acct-1"));
    MemoryCredential key;
    service.addDevice(QStringLiteral("cred-1"), key.credential->publicKey());
    key.credential->adopt(QStringLiteral("cred-1"));
    // Reads the private key from the stored record, so that the log search below can look for its
    // real text.
    const QByteArray record = key.keychain.item(true, QStringLiteral("com.zembra.Orvane"), QStringLiteral("remote-credential.orvane"))
                                  ->value(KeychainKey::valueData)
                                  .toByteArray();
    const QString scalar = QString::fromStdString(nlohmann::json::parse(record.toStdString()).at("key").get<std::string>());
    // 32 bytes take 43 characters in unpadded base64url: 256 bits at 6 a character, rounded up.
    ASSERT_EQ(scalar.size(), 43);

    TransportLogCapture log;
    // Sits below the signing transport, so seen() holds requests with their signature headers
    // already on.
    const auto onWire = std::make_shared<HandOverTransport>(std::make_shared<URLSessionTransport>());
    const RemoteAPI session(remoteClient(service.baseURL(), std::make_shared<URLSessionTransport>()), tokenProvider(sessionToken), RemoteTiming::system(), true);
    const RemoteAPI device(remoteClient(service.baseURL(), std::make_shared<SigningTransport>(onWire, key.credential, RemoteTiming::system())), key.credential,
                           RemoteTiming::system());
    testing_support::waitFor(session.join(QStringLiteral("device-1"), std::nullopt, std::nullopt));
    testing_support::waitFor(device.status());
    // This refusal and the retired key below bring the failure paths into the log, where a
    // request's details might be written out.
    service.script("GET", QStringLiteral("remote/status"), {RemoteStandIn::status(401, {})});
    EXPECT_THROW(testing_support::waitFor(session.status()), RemoteAPI::SessionRefused);
    key.credential->retire();
    EXPECT_THROW(testing_support::waitFor(device.status()), RemoteError);

    // The last request seen is the successful device status: the session client uses its own
    // transport, and the call after retire() fails before anything is handed over.
    const ServiceRequest signedRequest = onWire->seen().last();
    QStringList secrets{sessionToken, scalar, QStringLiteral("lakey-standin0123")};
    for (const char *header : {"X-Remote-Nonce", "X-Remote-Signature"}) secrets.append(QString::fromLatin1(*signedRequest.header(header)));
    // With no captured lines the loops below would pass without checking anything.
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString &line : log.lines())
        for (const QString &secret : secrets) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}
