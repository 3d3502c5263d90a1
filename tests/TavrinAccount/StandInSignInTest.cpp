// The browser sign-in's last steps at the account stand-in: whoever read the callback address holds its
// state and ticket, yet only the copy that started the sign-in finishes it, and only once; asking its
// approval again gives no one a ticket of their own.
#include "AccountSupport.h"
#include "TavrinAccount/DeviceProofTransport.h"
#include "TavrinCore/AppleWebSignIn.h"
#include "TavrinCore/TavrinToken.h"

using orvane::services::AccountStandIn;

namespace stand_in_sign_in {

tavrin::TavrinClient clientOf(const AccountStandIn &standIn, const std::shared_ptr<const tavrin::SigningKey> &key)
{
    std::shared_ptr<const tavrin::TavrinTransport> transport = std::make_shared<const tavrin::URLSessionTransport>();
    if (key) transport = std::make_shared<const tavrin::DeviceProofTransport>(transport, key);
    return tavrin::TavrinClient(tavrin::TavrinConfiguration{QStringLiteral("p"), standIn.baseURL(), QStringLiteral("orvane-auth")},
                                testing_support::accountIdentity(), std::move(transport), [] { return true; });
}

int complete(const tavrin::TavrinClient &client, const QString &state, const QString &ticket, const QString &verifier, const QString &sessionToken)
{
    nlohmann::ordered_json body;
    body["state"] = state.toStdString();
    body["ticket"] = ticket.toStdString();
    body["verifier"] = verifier.toStdString();
    body["sessionToken"] = sessionToken.toStdString();
    return testing_support::waitFor(client.exchange(QStringLiteral("auth/apple/complete"), {}, "POST", std::nullopt, body)).status;
}

QCoro::Task<tavrin::TransportResponse> askApproval(const tavrin::TavrinClient &client, const QString &state)
{
    return client.exchange(QStringLiteral("auth/apple/approval"), {{QStringLiteral("state"), state}, {QStringLiteral("scheme"), QStringLiteral("orvane-auth")}},
                           "GET", std::nullopt);
}

// The ticket of an approval's callback; none when it was refused or carried none.
std::optional<QString> ticketOf(const tavrin::TransportResponse &approval, const QString &state)
{
    if (approval.status != 200) return std::nullopt;
    return tavrin::AppleWebSignIn::parseCallback(
        QString::fromStdString(nlohmann::json::parse(approval.body.toStdString()).at("callback").get<std::string>()), QStringLiteral("orvane-auth"), state);
}

nlohmann::ordered_json startBody(const QString &state, const QString &verifier, const QString &device)
{
    nlohmann::ordered_json start;
    start["state"] = state.toStdString();
    start["nonceHash"] = tavrin::TavrinToken::sha256Hex(tavrin::TavrinToken::random()).toStdString();
    start["verifierHash"] = tavrin::TavrinToken::sha256Base64URL(verifier).toStdString();
    start["deviceID"] = device.toStdString();
    return start;
}

} // namespace stand_in_sign_in

TEST(AccountStandInSignIn, OnlyTheCopyThatStartedASignInFinishesItAndOnlyOnce)
{
    using namespace stand_in_sign_in;
    AccountStandIn standIn;
    standIn.setDevicesProven(true);
    standIn.setApprovesAtOnce(true);
    const auto ownKey = std::make_shared<const tavrin::SigningKey>();
    const tavrin::TavrinClient own = clientOf(standIn, ownKey);
    const tavrin::TavrinClient unproven = clientOf(standIn, nullptr);
    const tavrin::TavrinClient other = clientOf(standIn, std::make_shared<const tavrin::SigningKey>());
    const QString device = QStringLiteral("device-1");

    const QString state = tavrin::TavrinToken::random();
    const QString verifier = tavrin::TavrinToken::random();
    const nlohmann::ordered_json start = startBody(state, verifier, device);
    ASSERT_EQ(testing_support::waitFor(own.exchange(QStringLiteral("auth/apple/start"), {}, "POST", std::nullopt, start)).status, 200);
    const std::optional<QString> ticket = ticketOf(testing_support::waitFor(askApproval(own, state)), state);
    ASSERT_TRUE(ticket);
    // Whoever read the state cannot start that sign-in again with a verifier and a key of their own.
    nlohmann::ordered_json again = start;
    const QString otherVerifier = tavrin::TavrinToken::random();
    again["verifierHash"] = tavrin::TavrinToken::sha256Base64URL(otherVerifier).toStdString();
    EXPECT_EQ(testing_support::waitFor(other.exchange(QStringLiteral("auth/apple/start"), {}, "POST", std::nullopt, again)).status, 409);
    EXPECT_EQ(complete(other, state, *ticket, otherVerifier, tavrin::TavrinToken::random()), 400);

    const struct {
        const char *name;
        const tavrin::TavrinClient &client;
        QString ticket;
        QString verifier;
        int status;
        // Before it, whoever read the state asks its approval again, unproven and as another device.
        bool approvalAskedAgain = false;
    } cases[] = {
        {"a wrong verifier", own, *ticket, tavrin::TavrinToken::random(), 400},
        {"no verifier", own, *ticket, QString(), 400},
        {"no device proof", unproven, *ticket, verifier, 401},
        {"another device's proof", other, *ticket, verifier, 403},
        {"another ticket", own, tavrin::TavrinToken::random(), verifier, 400},
        {"the copy that started it with its first ticket, after others asked the approval again", own, *ticket, verifier, 200, true},
        {"its ticket once more", own, *ticket, verifier, 400},
    };
    QStringList opened;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.approvalAskedAgain) {
            // The approval was given once; asking again changes nothing and gives no one another ticket.
            for (const tavrin::TavrinClient *asker : {&unproven, &other})
                EXPECT_EQ(ticketOf(testing_support::waitFor(askApproval(*asker, state)), state), ticket);
        }
        const QString sessionToken = tavrin::TavrinToken::random();
        EXPECT_EQ(complete(c.client, state, c.ticket, c.verifier, sessionToken), c.status);
        if (c.status == 200) opened << sessionToken;
        // Every refusal leaves the device without a session and the sign-in to its own copy.
        EXPECT_EQ(standIn.sessionsOf(device), opened);
    }
    EXPECT_EQ(standIn.deviceKey(device), ownKey->publicKey());
}

// While the approval is held, as the browser holds the page until the user answers, another asker waits
// for the same answer: one approval gives both the one ticket the starter's completion then uses.
TEST(AccountStandInSignIn, AnApprovalHeldForTwoAskersGivesBothTheOneTicketItsStarterCompletesWith)
{
    using namespace stand_in_sign_in;
    AccountStandIn standIn;
    standIn.setDevicesProven(true);
    const auto ownKey = std::make_shared<const tavrin::SigningKey>();
    const tavrin::TavrinClient own = clientOf(standIn, ownKey);
    const tavrin::TavrinClient other = clientOf(standIn, std::make_shared<const tavrin::SigningKey>());
    const QString device = QStringLiteral("device-1");
    const QString state = tavrin::TavrinToken::random();
    const QString verifier = tavrin::TavrinToken::random();
    ASSERT_EQ(testing_support::waitFor(own.exchange(QStringLiteral("auth/apple/start"), {}, "POST", std::nullopt, startBody(state, verifier, device)))
                  .status,
              200);
    const auto asked = [&standIn] {
        int count = 0;
        for (const auto &request : standIn.requests()) count += request.path().endsWith("auth/apple/approval");
        return count;
    };
    QCoro::Task<tavrin::TransportResponse> ownAsk = askApproval(own, state);
    ASSERT_TRUE(testing_support::spinUntil([&] { return asked() == 1; }));
    QCoro::Task<tavrin::TransportResponse> otherAsk = askApproval(other, state);
    ASSERT_TRUE(testing_support::spinUntil([&] { return asked() == 2; }));
    EXPECT_EQ(standIn.pendingApprovals(), QStringList{state});

    ASSERT_TRUE(standIn.approve(state));
    const std::optional<QString> ticket = ticketOf(testing_support::waitFor(std::move(ownAsk)), state);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticketOf(testing_support::waitFor(std::move(otherAsk)), state), ticket);
    EXPECT_TRUE(standIn.pendingApprovals().isEmpty());
    EXPECT_FALSE(standIn.approve(state)) << "nothing is held any more";
    EXPECT_EQ(ticketOf(testing_support::waitFor(askApproval(other, state)), state), ticket) << "a later ask is answered at once, alike";

    const QString sessionToken = tavrin::TavrinToken::random();
    EXPECT_EQ(complete(own, state, *ticket, verifier, sessionToken), 200);
    EXPECT_EQ(standIn.sessionsOf(device), QStringList{sessionToken});
}
