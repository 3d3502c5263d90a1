#include "AccountStandIn.h"
#include "ClientSupport.h"
#include "helpers/DownloadCap.h"

#include <gtest/gtest.h>

using namespace testing_support;
using orvane::services::AccountStandIn;
using tavrin::TavrinClient;
using tavrin::TavrinError;

TEST(HostileAnswersTest, OversizedDeepMalformedOrMistypedAnswersAreInvalid)
{
    const TransportLogCapture log;
    AccountStandIn service;
    const TavrinClient client = makeClient(service.baseURL(), std::make_shared<tavrin::URLSessionTransport>());
    struct Case {
        const char *name;
        QByteArray body;
        TavrinError error = TavrinError::invalidResponse();
    };
    // The 5 MiB row is well-formed JSON with the right keys, so its size is the one thing wrong:
    // 5,242,880 letters against a cap near 4 MiB. In the UTF-8 row, C3 opens a two-byte character
    // that 28, an opening bracket, cannot complete.
    const QList<Case> cases{
        {"5 MiB", QByteArray(R"({"accountID":")") + QByteArray(5 * 1024 * 1024, 'a') + QByteArray(R"(","email":"","name":""})"),
         TavrinError::answerTooLarge()},
        // Beside the right keys, so only the depth makes it unreadable.
        {"100,000 nested arrays", QByteArray(R"({"accountID":"a","email":"","name":"","extra":)") + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}"},
        {"invalid UTF-8", QByteArray("{\"accountID\":\"\xC3\x28\",\"email\":\"\",\"name\":\"\"}")},
        {"a number for a text", QByteArray(R"({"accountID":7,"email":"","name":""})")},
        {"2^64 for a text", QByteArray(R"({"accountID":18446744073709551616,"email":"","name":""})")},
        {"missing key", QByteArray(R"({"accountID":"a","email":""})")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.script("GET", QStringLiteral("account"), {AccountStandIn::status(200, c.body)});
        EXPECT_EQ(tavrinErrorOf(client.account(QStringLiteral("t"))), c.error);
    }
    // A receipt whose size field holds 2^64 is no receipt either.
    QTemporaryDir dir;
    // The two answers are used in turn. In the first the number is in bytes, and the receipt is
    // still read with reference R; in the second it is in reference, which must be a text, and the
    // answer is invalid.
    service.script("PUT", QStringLiteral("diagnostics/{id}/archive"),
                   {AccountStandIn::status(200, R"({"id":"x","reference":"R","receivedAt":"now","bytes":18446744073709551616})"),
                    AccountStandIn::status(200, R"({"id":"x","reference":18446744073709551616,"receivedAt":"now"})")});
    const auto receipt = testing_support::waitFor(client.submitDiagnostics(archiveOfSize(dir, 30), QStringLiteral("d"), QString(), testDevice(), std::nullopt, std::nullopt));
    EXPECT_EQ(receipt.reference, QStringLiteral("R"));
    EXPECT_EQ(tavrinErrorOf(client.submitDiagnostics(archiveOfSize(dir, 30), QStringLiteral("d"), QString(), testDevice(), std::nullopt, std::nullopt)),
              TavrinError::invalidResponse());
    // Counted over the whole test, the two receipt answers included, and it comes to six.
    EXPECT_EQ(log.containing(QStringLiteral("bytes this version cannot read")).size(), cases.size());
}

// A check-in answer that does not end is stopped on the network side a little past 4 MiB and reads as
// an answer too large to read; measured in a process of its own.
TEST(HostileAnswersTest, AnAnswerPastTheCapIsStoppedOnTheNetworkSide)
{
    // The name has to follow the suite and test name below.
    const auto [passed, output] = runTestAlone(QStringLiteral("HostileAnswersAlone.ACheckInStopsAtItsCap"));
    EXPECT_TRUE(passed) << output.toStdString();
}

TEST(HostileAnswersAlone, ACheckInStopsAtItsCap)
{
    if (!runsAlone()) GTEST_SKIP() << "runs in a process of its own";
    expectCapEndsTheDownload(tavrin::URLSessionTransport::answerLimit, TavrinError::answerTooLarge().userText().toStdString(), [](const QUrl &base) {
        const TavrinClient client = makeClient(base.resolved(QUrl(QStringLiteral("/api"))), std::make_shared<tavrin::URLSessionTransport>());
        const std::optional<TavrinError> failure = tavrinErrorOf(client.checkIn(testDevice(), QStringLiteral("t")));
        // A call that does not fail yields a text that cannot equal the expected one, and the
        // empty optional is not read.
        return failure ? failure->userText().toStdString() : std::string("<no error>");
    });
}

TEST(HostileAnswersTest, NoLogLineHoldsATokenAnAddressADescriptionOrABody)
{
    const TransportLogCapture log;
    QTemporaryDir dir;
    AccountStandIn service;
    const TavrinClient client = makeClient(service.baseURL(), std::make_shared<tavrin::URLSessionTransport>());
    const QString sessionToken = QStringLiteral("session-token-secret");
    const QString identityToken =
        service.issueIdentityToken(QStringLiteral("subject-secret"), QStringLiteral("nonce-secret"), QDateTime::currentDateTimeUtc().addSecs(600));
    testing_support::waitFor(client.signIn(identityToken, QStringLiteral("nonce-secret"), sessionToken, testDevice().id, QStringLiteral("Name Secret"),
                                           QStringLiteral("code-secret")));
    testing_support::waitFor(client.checkIn(testDevice(), sessionToken));
    testing_support::waitFor(client.account(sessionToken));
    service.script("PUT", QStringLiteral("diagnostics/{id}/archive"), {AccountStandIn::status(503)});
    testing_support::waitFor(client.submitDiagnostics(archiveOfSize(dir, 64), QStringLiteral("description-secret"), QStringLiteral("person@mail.example"), testDevice(),
                                     sessionToken, std::nullopt));
    // One unreadable 200 and one 401, both with the marker in the body, cover two ways a body
    // could slip into a failure line.
    service.script("GET", QStringLiteral("account"), {AccountStandIn::status(200, R"({"body-secret":1})"), AccountStandIn::status(401, "body-secret")});
    tavrinErrorOf(client.account(sessionToken));
    tavrinErrorOf(client.account(sessionToken));
    const QStringList lines = log.lines();
    // With no lines the search below would pass without looking at anything.
    ASSERT_GE(lines.size(), 8);
    // A lone @ catches a mail address even if just part of it is logged.
    QStringList secrets{sessionToken, identityToken, QStringLiteral("nonce-secret"), QStringLiteral("Name Secret"),
                        QStringLiteral("code-secret"), QStringLiteral("description-secret"), QStringLiteral("@"), QStringLiteral("body-secret"),
                        QStringLiteral("person@example.com")};
    // Adds the tokens as they went out: mid(7) drops "Bearer ", so "Bearer abc" gives abc. An
    // empty entry would be found in any line and fail the test; a bare "Bearer" lacks the blank
    // and is passed over.
    for (const AccountStandIn::Request &request : service.requests())
        if (request.headers.value("authorization").startsWith("Bearer ")) secrets.append(QString::fromUtf8(request.headers.value("authorization").mid(7)));
    for (const QString &line : lines)
        for (const QString &secret : secrets) EXPECT_FALSE(line.contains(secret)) << line.toStdString() << " holds " << secret.toStdString();
}
