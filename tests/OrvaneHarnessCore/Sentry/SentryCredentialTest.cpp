// The stored login of an account: what a token endpoint answer gives, the derived values and the JSON form.
#include "OrvaneHarnessCore/Sentry/SentryCredential.h"
#include "OrvaneHarnessCore/Sentry/SentryDecoding.h"
#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"

#include <QtCore/QTimeZone>
#include <gtest/gtest.h>

#include <variant>

using namespace orvane;

namespace {

// A fixed present, handed to the parser, so relative expiries have exact results. The 250
// milliseconds show that the clock's fraction is kept: 3600 seconds later is 13:00:00.250.
const QDateTime credentialTestNow(QDate(2026, 3, 1), QTime(12, 0, 0, 250), Qt::UTC);

// Sets the token and user alone. The optional fields stay absent and the scopes empty, so each
// test adds just what its answer should give.
SentryCredential issuedCredential(QString token, QString user)
{
    SentryCredential credential;
    credential.accessToken = std::move(token);
    credential.userID = std::move(user);
    return credential;
}

} // namespace

// Feeds raw token endpoint answers to SentryOAuth::credential and compares the whole credential,
// or the whole error, so a field filled by mistake fails a case too.
TEST(SentryCredentialTest, TokenAnswersGiveACredentialOrTheirError)
{
    // outcome holds either the credential to be returned or the error to be thrown, and the loop
    // below checks which of them happened.
    struct Case {
        const char *what;
        QByteArray body;
        int status;
        std::variant<SentryCredential, SentryError> outcome;
    };
    SentryCredential full = issuedCredential(QStringLiteral("at"), QStringLiteral("42"));
    // An assigned QString() is a present but empty value, not an absent one. The answer's empty
    // refresh token and email are kept as such, while its empty name is dropped, so name stays
    // unset here.
    full.refreshToken = QString();
    full.expiresAt = credentialTestNow.addSecs(3600);
    full.scopes = {QStringLiteral("org:read"), QStringLiteral("event:write")};
    full.email = QString();
    full.organizationID = QStringLiteral("7");
    SentryCredential byDate = issuedCredential(QStringLiteral("at"), QString());
    // 11:00:00.5 at +01:00 is 10:00:00.500 UTC. The user ID of this credential is empty: an empty
    // string counts as an identified account, a missing or null ID does not.
    byDate.expiresAt = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0, 500), Qt::UTC);
    byDate.name = QStringLiteral("Ada");
    SentryCredential fraction = issuedCredential(QStringLiteral("at"), QStringLiteral("u"));
    // 1.5 seconds after the fixed present is 12:00:01.750, so expires_in is not cut to whole
    // seconds.
    fraction.expiresAt = credentialTestNow.addMSecs(1500);
    SentryCredential boolUser = issuedCredential(QStringLiteral("at"), QStringLiteral("1"));
    boolUser.organizationID = QStringLiteral("org-1");
    // The part in parentheses is the answer's error code when that is a string, and otherwise
    // "HTTP" with the status.
    const auto noToken = [](const char *inside) {
        return SentryError::authorization(QStringLiteral("Sentry did not issue a token (%1). Connect again.").arg(QLatin1String(inside)));
    };
    const SentryError unidentified = SentryError::authorization(QStringLiteral("Sentry's token response did not identify the account."));

    // Optional fields of the wrong type count as absent: a numeric refresh token, a scope given as
    // an array, an expires_in given as a string. Numbers are accepted as IDs and become text, so
    // 42 gives "42". A token counts with status 200 alone, and 201 is refused. Of the error codes,
    // invalid_grant has an error of its own.
    const std::vector<Case> cases = {
        {"every field", R"({"access_token":"at","refresh_token":"","expires_in":3600,"scope":"  org:read   event:write ",
            "user":{"id":42,"name":"","email":""},"organization_id":7,"extra":[1]})", 200, full},
        {"expires_in as a string falls back to expires_at", R"({"access_token":"at","expires_in":"3600","expires_at":"2026-03-02T11:00:00.5+01:00",
            "user":{"id":"","name":"Ada","email":null},"refresh_token":5,"scope":["a"]})", 200, byDate},
        {"fractions of expires_in are kept", R"({"access_token":"at","expires_in":1.5,"user":{"id":"u"}})", 200, fraction},
        {"an unreadable expires_at gives none", R"({"access_token":"at","expires_at":"soon","user":{"id":"u"}})", 200,
         issuedCredential(QStringLiteral("at"), QStringLiteral("u"))},
        {"a boolean id reads as 1", R"({"access_token":"at","user":{"id":true},"organization_id":"org-1"})", 200, boolUser},
        {"an empty token", R"({"access_token":"","user":{"id":"u"}})", 200, noToken("HTTP 200")},
        {"a token with another status", R"({"access_token":"at","user":{"id":"u"}})", 201, noToken("HTTP 201")},
        {"not JSON", "<html>nope", 401, noToken("HTTP 401")},
        {"a bare string", R"("access_token")", 200, noToken("HTTP 200")},
        {"invalid_grant", R"({"error":"invalid_grant","error_description":"expired"})", 400, SentryError::invalidGrant()},
        {"another error", R"({"error":"invalid_client"})", 401, noToken("invalid_client")},
        {"an error of the wrong kind", R"({"error":7})", 400, noToken("HTTP 400")},
        {"no user", R"({"access_token":"at"})", 200, unidentified},
        {"a user of the wrong kind", R"({"access_token":"at","user":"u"})", 200, unidentified},
        {"an id of the wrong kind", R"({"access_token":"at","user":{"id":{"n":1}}})", 200, unidentified},
        {"a null id", R"({"access_token":"at","user":{"id":null}})", 200, unidentified},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const SentryCredential credential = SentryOAuth::credential(c.body, c.status, credentialTestNow);
            // std::get throws on the wrong alternative, so the kind is asserted first. A failed
            // ASSERT leaves the test, and the remaining cases do not run.
            ASSERT_TRUE(std::holds_alternative<SentryCredential>(c.outcome)) << credential.description().toStdString();
            EXPECT_EQ(credential, std::get<SentryCredential>(c.outcome)) << credential.toJson().toStdString();
        } catch (const SentryError &error) {
            ASSERT_TRUE(std::holds_alternative<SentryError>(c.outcome)) << error.userText().toStdString();
            EXPECT_EQ(error, std::get<SentryError>(c.outcome)) << error.userText().toStdString();
        }
    }
}

// The connection ID is the key under which a credential is stored, so its two forms, "42" and
// "42:7", must stay apart. The description may show the user ID and the scopes but none of the
// tokens, the name or the email.
TEST(SentryCredentialTest, TheConnectionIDNamesTheOrganisationAndTheDescriptionNoSecret)
{
    SentryCredential credential = issuedCredential(QStringLiteral("secret-access"), QStringLiteral("42"));
    credential.refreshToken = QStringLiteral("secret-refresh");
    credential.name = QStringLiteral("Ada Lovelace");
    credential.email = QStringLiteral("ada@example.test");
    credential.scopes = {QStringLiteral("org:read"), QStringLiteral("event:read")};
    EXPECT_EQ(credential.connectionID(), QStringLiteral("42"));
    EXPECT_EQ(credential.description(), QStringLiteral("SentryCredential(user: 42, scopes: org:read event:read)"));
    credential.organizationID = QStringLiteral("7");
    EXPECT_EQ(credential.connectionID(), QStringLiteral("42:7"));
    // Three pieces stand for the four values: "secret" is in both tokens, "Ada" in the name and
    // "example" in the email. The organization is set by now, so the longer form of the credential
    // is covered.
    for (const char *secret : {"secret", "Ada", "example"}) EXPECT_FALSE(credential.description().contains(QLatin1String(secret)));
}

// Fixes the stored form byte by byte, since items written earlier must still be readable after a
// change to the code.
TEST(SentryCredentialTest, TheJSONFormLeavesOutAbsentValuesAndReadsBackEqual)
{
    const SentryCredential bare = issuedCredential(QStringLiteral("at"), QStringLiteral("u"));
    // Keys are in alphabetical order without spaces. The scopes are written even when empty,
    // because reading requires them, while absent optional values leave no key.
    EXPECT_EQ(bare.toJson(), QByteArray(R"({"accessToken":"at","scopes":[],"userID":"u"})"));

    SentryCredential full = bare;
    // Present but empty, so it is written as "" and comes back as present. The email below does
    // the same.
    full.refreshToken = QString();
    // Expiry is stored as seconds since the start of 2001 in UTC, with the fraction: one minute
    // and 500 milliseconds after that moment gives 60.5.
    full.expiresAt = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0, 500), Qt::UTC);
    full.scopes = {QStringLiteral("b"), QStringLiteral("a")};
    full.name = QStringLiteral("Éva");
    full.email = QString();
    full.organizationID = QStringLiteral("o");
    EXPECT_EQ(full.toJson(), QByteArray(R"({"accessToken":"at","email":"","expiresAt":60.5,"name":"Éva","organizationID":"o",)"
                                        R"("refreshToken":"","scopes":["b","a"],"userID":"u"})"));
    for (const SentryCredential &credential : {bare, full}) EXPECT_EQ(SentryCredential::fromJson(credential.toJson()), credential);

    // Unknown keys are ignored and a null optional value reads as absent, so both leave the
    // credential equal to the bare one.
    EXPECT_EQ(SentryCredential::fromJson(R"({"accessToken":"at","scopes":[],"userID":"u","other":1,"name":null})"), bare);
    // The access token, scopes and user ID must be present with the right types. An optional value
    // may be absent or null, but one of the wrong type, such as the numeric email, fails the whole
    // credential. The expiry must be a number, and 1e300 is refused as beyond any date.
    for (const char *undecodable : {"", "[]", "{", R"({"scopes":[],"userID":"u"})", R"({"accessToken":"at","userID":"u"})",
                                    R"({"accessToken":"at","scopes":[],"userID":5})", R"({"accessToken":"at","scopes":[1],"userID":"u"})",
                                    R"({"accessToken":"at","scopes":[],"userID":"u","expiresAt":"2026-01-01T00:00:00Z"})",
                                    R"({"accessToken":"at","scopes":[],"userID":"u","expiresAt":1e300})",
                                    R"({"accessToken":"at","scopes":[],"userID":"u","email":3})"})
        EXPECT_EQ(SentryCredential::fromJson(undecodable), std::nullopt) << undecodable;
}

TEST(SentryCredentialTest, TimestampsReadWithAnyFractionAndZone)
{
    // The cases share one day, so an expected value is just the UTC time on 2 March 2026.
    const auto at = [](int hour, int minute, int second, int ms) { return QDateTime(QDate(2026, 3, 2), QTime(hour, minute, second, ms), Qt::UTC); };
    struct Case {
        std::optional<QString> text;
        std::optional<QDateTime> instant;
    };
    // A text without a zone is read as UTC. Digits past the milliseconds are cut, so .123456 gives
    // 123, and a point without digits gives 0. Offsets work with and without a colon: 08:00:00.25
    // at -0200 is 10:00:00.250 UTC. A space for the T, a day that does not exist and hour 24 give
    // no date.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("2026-03-02T10:00:00Z"), at(10, 0, 0, 0)},
        {QStringLiteral("2026-03-02T10:00:00"), at(10, 0, 0, 0)},
        {QStringLiteral("2026-03-02T10:00:00.5Z"), at(10, 0, 0, 500)},
        {QStringLiteral("2026-03-02T10:00:00.123456"), at(10, 0, 0, 123)},
        {QStringLiteral("2026-03-02T10:00:00.Z"), at(10, 0, 0, 0)},
        {QStringLiteral("2026-03-02T12:30:00+02:30"), at(10, 0, 0, 0)},
        {QStringLiteral("2026-03-02T08:00:00.25-0200"), at(10, 0, 0, 250)},
        {QStringLiteral("2026-03-02 10:00:00Z"), std::nullopt},
        {QStringLiteral("2026-02-30T10:00:00Z"), std::nullopt},
        {QStringLiteral("2026-03-02T24:00:00Z"), std::nullopt},
        {QStringLiteral("yesterday"), std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(SentryDate::parse(c.text), c.instant) << c.text.value_or(QStringLiteral("<none>")).toStdString();

    const nlohmann::json values = nlohmann::json::parse(R"([4509, -3, "x", true, false, null, {}, [], 1.5])");
    // Paired with values by position, so both lists need the same order and length. Booleans
    // become "1" and "0", while null, objects and arrays have no text.
    const std::vector<std::optional<QString>> texts = {QStringLiteral("4509"), QStringLiteral("-3"), QStringLiteral("x"), QStringLiteral("1"),
                                                       QStringLiteral("0"), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("1.5")};
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(SentryDecoding::string(&values[i]), texts[i]) << values[i].dump();
    // The function takes a pointer, and a null one, which can stand for a member that is not
    // there, gives no text.
    EXPECT_EQ(SentryDecoding::string(nullptr), std::nullopt);
}
