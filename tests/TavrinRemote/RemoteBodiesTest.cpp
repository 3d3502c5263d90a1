/*
 * Checks the JSON bodies in both directions: values are encoded and compared byte for byte with
 * literal text, and literal text is decoded and then accepted, refused or read field by field.
 * Most refusal checks start from a known good body and change one detail, so that a wrong result
 * points at that detail. No socket or event loop takes part, and the tests share nothing but two
 * constant bodies and one helper.
 */
#include "TavrinRemote/RemoteBodies.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// The raw string holds a real line break after the guests entry, which JSON skips as white space.
// Rows further down cut pieces out of this text by exact match, so a change to its spelling or
// spacing has to be repeated there.
const QByteArray validStatus = R"({"enabled":true,"available":true,"controlURL":"https://c.example","sponsoredDevices":false,"guests":true,
"memberships":[{"realmID":"r1","kind":"account","role":"owner","label":"Mine"}]})";

const QByteArray validMember = R"({"deviceID":"d1","role":"guest","label":"L","model":"M","appID":"a","hosts":[],"confirmed":true,"createdAt":5})";

// Only RemoteDecodeFailure counts as a refusal. Another kind of exception leaves the helper and
// fails the test, so it can't pass for strict reading.
template <typename T>
bool decodes(const QByteArray &bytes)
{
    try {
        (void)decodeBody<T>(bytes);
        return true;
    } catch (const RemoteDecodeFailure &) {
        return false;
    }
}

} // namespace

TEST(RemoteBodiesTest, WritersAreCompactInTableOrderWithoutAbsentKeys)
{
    // Comparing bytes instead of parsed JSON pins the key order and the lack of spaces.
    // memberExpiresInMs has three outcomes: a default lifetime leaves the key out, State::null
    // writes null and drops the 0 beside it, and State::milliseconds with 61000 writes 61000. The
    // last row shows é going out as itself, not as an escape.
    const struct {
        QByteArray encoded;
        const char *expected;
    } cases[] = {
        {encodeBody(JoinRequest{QStringLiteral("d"), std::nullopt, std::nullopt}), R"({"deviceID":"d"})"},
        {encodeBody(JoinRequest{QStringLiteral("d"), RemoteRealmID(QStringLiteral("r")), QStringLiteral("app")}),
         R"({"deviceID":"d","realmID":"r","appRef":"app"})"},
        {encodeBody(InviteCreateRequest{std::nullopt, QStringLiteral("label"), std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt}),
         R"({"label":"label"})"},
        {encodeBody(InviteCreateRequest{std::nullopt, QStringLiteral("label"), std::nullopt, std::nullopt, std::nullopt, {WireLifetime::State::null, 0},
                                        std::nullopt}),
         R"({"label":"label","memberExpiresInMs":null})"},
        {encodeBody(InviteCreateRequest{RemoteRealmID(QStringLiteral("r")), QStringLiteral("l"), QStringLiteral("d"), 60000, 3,
                                        {WireLifetime::State::milliseconds, 61000}, QStringList{QStringLiteral("h")}}),
         R"({"realmID":"r","label":"l","detail":"d","expiresInMs":60000,"maxUses":3,"memberExpiresInMs":61000,"hosts":["h"]})"},
        {encodeBody(LeaveRequest{QStringLiteral("d"), RemoteRealmID(QStringLiteral("r"))}), R"({"deviceID":"d","realmID":"r"})"},
        {encodeBody(RedeemRequest{QStringLiteral("abc"), QStringLiteral("d"), std::nullopt}), R"({"code":"abc","deviceID":"d"})"},
        {encodeBody(SponsorRequest{RemoteSponsorshipRequest{QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("pk"), RemoteKeyProtection::secureEnclave,
                                                            QStringLiteral("é"), -3, QStringLiteral("p")},
                                   std::nullopt, std::nullopt}),
         R"({"request":{"deviceID":"d","appID":"a","publicKey":"pk","protection":"secure-enclave","label":"é","timestamp":-3,"possession":"p"}})"},
    };
    for (const auto &[encoded, expected] : cases) EXPECT_EQ(encoded, QByteArray(expected));
}

TEST(RemoteBodiesTest, ReadersAreStrictAboutRequiredKeysAndTypes)
{
    const RemoteStatus status = decodeBody<RemoteStatus>(validStatus);
    EXPECT_TRUE(status.enabled);
    // An ASSERT, because indexing an empty list on the next line would be out of bounds.
    ASSERT_EQ(status.memberships.size(), 1);
    EXPECT_EQ(status.memberships[0].role, RemoteMemberRole::owner);

    // Edits a copy, so validStatus stays whole for the next row. A `from` that no longer matches
    // changes nothing: a row expecting false would then fail, but one expecting true would go on
    // passing without testing its change.
    const auto statusWith = [](const char *from, const char *to) { return QByteArray(validStatus).replace(from, to); };
    // A required boolean is not coerced: 1, "true", null and a missing key are each refused.
    // Unknown keys are skipped both at the top level and inside a membership.
    const struct {
        QByteArray body;
        bool reads;
    } statuses[] = {
        {statusWith(R"("enabled":true)", R"("enabled":1)"), false},
        {statusWith(R"("enabled":true)", R"("enabled":"true")"), false},
        {statusWith(R"("enabled":true,)", ""), false},
        {statusWith(R"("enabled":true)", R"("enabled":null)"), false},
        {statusWith(R"("role":"owner")", R"("role":"admin")"), false},
        {statusWith(R"([{"realmID":"r1","kind":"account","role":"owner","label":"Mine"}])", "[]"), true},
        {statusWith(R"("guests":true,)", R"("guests":true,"extra":{"deep":[{"x":null}]},)"), true},
        {statusWith(R"("label":"Mine")", R"("label":"Mine","unknown":[1,2])"), true},
        {"[]", false},
        {"", false},
        {"{", false},
    };
    for (const auto &[body, reads] : statuses) EXPECT_EQ(decodes<RemoteStatus>(body), reads) << body.toStdString();

    // expiresAt may be absent or null, but a number must be whole and fit 64 signed bits:
    // 9223372036854775807 is 2^63 - 1 and reads, while one more is refused instead of wrapping.
    // Kinds match by case, so "Session" is not "session".
    const struct {
        QByteArray body;
        bool reads;
    } realms[] = {
        {R"({"realms":[{"realmID":"r","kind":"session","role":"guest","label":"l","ownerIsCaller":false}]})", true},
        {R"({"realms":[{"realmID":"r","kind":"session","role":"guest","label":"l","ownerIsCaller":false,"expiresAt":null}]})", true},
        {R"({"realms":[{"realmID":"r","kind":"session","role":"guest","label":"l","ownerIsCaller":false,"expiresAt":1.5}]})", false},
        {R"({"realms":[{"realmID":"r","kind":"session","role":"guest","label":"l","ownerIsCaller":false,"expiresAt":9223372036854775807}]})", true},
        {R"({"realms":[{"realmID":"r","kind":"session","role":"guest","label":"l","ownerIsCaller":false,"expiresAt":9223372036854775808}]})", false},
        {R"({"realms":[{"realmID":"r","kind":"Session","role":"guest","label":"l","ownerIsCaller":false}]})", false},
    };
    for (const auto &[body, reads] : realms) EXPECT_EQ(decodes<RealmsResponse>(body), reads) << body.toStdString();

    EXPECT_TRUE(decodes<MembersResponse>(QByteArray(R"({"realmID":"r","members":[)") + validMember + "]}"));
    // An empty hosts list reads, a missing one does not.
    EXPECT_FALSE(decodes<MembersResponse>(QByteArray(R"({"realmID":"r","members":[)") + QByteArray(validMember).replace(R"("hosts":[],)", "") + "]}"));
    EXPECT_FALSE(decodes<JoinPending>(R"({"joinID":"j","status":"queued","retryAfterMs":1e300})"));
    // The reader checks the type, not the sense: -1 comes through as it stands, while 1e300 above
    // is refused.
    EXPECT_EQ(decodeBody<JoinPending>(R"({"joinID":"j","status":"queued","retryAfterMs":-1})").retryAfterMs, -1);
}

TEST(RemoteBodiesTest, OptionalKeysAndDerivedValuesRead)
{
    const RemotePeer peer = decodeBody<RemotePeer>(R"({"nodeID":"n","deviceID":"d","appID":"a","name":"x","model":"m","platform":"linux",
        "osVersion":"6","appVersion":"1","ipv4":null,"online":true,"observedAt":7,"isSelf":false})");
    // A null ipv4 and an absent ipv6 read alike, so the address list is empty.
    EXPECT_EQ(peer.ipv4, std::nullopt);
    EXPECT_TRUE(peer.addresses().isEmpty());
    // The identity is the nodeID "n", not the deviceID "d".
    EXPECT_EQ(peer.id(), QStringLiteral("n"));
    RemotePeer both = peer;
    // ipv6 is set first on purpose for the check below: addresses() lists IPv4 first whatever the
    // order of assignment.
    both.ipv6 = QStringLiteral("fd7a::1");
    both.ipv4 = QStringLiteral("100.64.0.1");
    EXPECT_EQ(both.addresses(), (QStringList{QStringLiteral("100.64.0.1"), QStringLiteral("fd7a::1")}));
    EXPECT_EQ(decodeBody<RemotePeer>(encodeBody(both)), both);

    const RemoteRedemption redemption = decodeBody<RemoteRedemption>(R"({"realmID":"r","role":"guest","controlURL":"u","label":"l"})");
    EXPECT_EQ(redemption.credentialID, std::nullopt);
    // An absent reason stays absent; the text under "error" is not copied into it.
    EXPECT_EQ(decodeBody<RefusalBody>(R"({"error":"REMOTE_DISABLED"})").reason, std::nullopt);
    EXPECT_EQ(decodeBody<RefusalBody>(R"({"error":"x","reason":"REMOTE_DISABLED"})").reason, QStringLiteral("REMOTE_DISABLED"));
}
