/*
 * Feeds fixed addresses, mostly as tables of named cases, through the splitting of an address into
 * parts and the two checks of a browser sign-in. One check accepts the authorization address or
 * throws; the other takes the callback address and returns a ticket, returns nothing for a
 * cancelled sign-in, or throws. The tables share one state, nonce and ticket, and most refused
 * cases change one thing in an address that would otherwise pass. A rule changed in either check
 * should therefore show up as one named case.
 */
#include "QtPrinters.h"
#include "TavrinCore/AddressComponents.h"
#include "TavrinCore/AppleWebSignIn.h"
#include "TavrinCore/TavrinError.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// Both checks are given this as the expected state. It has letters in both cases, so lowering it
// gives a different value, which the callback table relies on.
const QString state = "Zm9vYmFyLXN0YXRlLXRva2VuLTQzLWNoYXJhY3RlcnM";
// The hex letters are lower case, so the upper-case form in the authorization table differs as
// text though it spells the same number.
const QString nonce = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// The tables cut this to 42 and add one character, which keeps the length right and puts only the
// character itself on trial.
const QString ticket = "dGlja2V0LXZhbHVlLWZvci10aGUtc2Vzc2lvbi0xMjM"; // 43 characters

// The tail starts with its own "?" or is empty, so a case can also leave the query out altogether.
QString authorization(const QString &tail) { return "https://appleid.apple.com/auth/authorize" + tail; }

// Every part comes back as it was written: capitals stay in the scheme and host, and "%65" stays
// in the user. Only path() decodes, turning "/a%20b/c" into "/a b/c".
TEST(AddressComponentsTest, SplitsWithoutNormalising)
{
    const auto parts = AddressComponents::split("HTTPS://us%65r:pw@Example.COM:8443/a%20b/c?x=1&y#frag");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, QString("HTTPS"));
    EXPECT_EQ(parts->user, QString("us%65r"));
    EXPECT_EQ(parts->password, QString("pw"));
    EXPECT_EQ(parts->host, QString("Example.COM"));
    EXPECT_EQ(parts->port, QString("8443"));
    EXPECT_EQ(parts->percentEncodedPath, "/a%20b/c");
    EXPECT_EQ(parts->path(), QString("/a b/c"));
    EXPECT_EQ(parts->percentEncodedQuery, QString("x=1&y"));
    EXPECT_EQ(parts->fragment, QString("frag"));
}

// No query gives no list, while a bare "?" gives an empty one; likewise "y" has no value and "z="
// has an empty one. A plus sign stays a plus, "k=a=b" splits at its first equals sign, and "&&"
// yields a field with an empty name.
TEST(AddressComponentsTest, QueryFields)
{
    struct Case {
        const char *address;
        std::optional<QList<QueryField>> expected;
    };
    const std::vector<Case> cases = {
        {"a://h", std::nullopt},
        {"a://h?", QList<QueryField>{}},
        {"a://h?x=1&y&z=", QList<QueryField>{{"x", QString("1")}, {"y", std::nullopt}, {"z", QString("")}}},
        {"a://h?a+b=c+d", QList<QueryField>{{"a+b", QString("c+d")}}},
        {"a://h?n%61me=v%3Dx%26y%C3%A9", QList<QueryField>{{"name", QString::fromUtf8("v=x&yé")}}},
        {"a://h?k=a=b", QList<QueryField>{{"k", QString("a=b")}}},
        {"a://h?x=1&&y=2", QList<QueryField>{{"x", QString("1")}, {"", std::nullopt}, {"y", QString("2")}}},
        {"a://h?bad=%FF", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        const auto parts = AddressComponents::split(c.address);
        // This must hold for "bad=%FF" too: the escape is well formed, so splitting succeeds, and
        // only decoding the fields fails because the byte is not UTF-8.
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->queryFields(), c.expected);
    }
}

TEST(AddressComponentsTest, RefusesMalformedAddresses)
{
    // Each address breaks one rule of the syntax, such as an escape with too few digits, a second
    // "@" or "#", an unclosed bracket or a raw non-ASCII letter. Splitting refuses them instead of
    // repairing them.
    for (const char *address : {"https://host/a b", "https://ho st/", "https://host/%zz", "https://host/%4", "https://host:80a/",
                                "https://a@b@host/", "1abc://host", "a:b/c:d?x=\"", "https://host/é", "https://[::1/",
                                "https://host/?q=<x>", "https://host/#a#b", "bad:scheme:x?q=`"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(AddressComponents::split(QString::fromUtf8(address)));
    }
    // Splitting also takes relative and even empty addresses, so a successful split says nothing
    // about the scheme or host; a caller has to check those itself.
    for (const char *address : {"https://[::1]:8080/x", "orvane-auth://callback?state=s", "mailto:a@b", "relative/path?q", "", "?q"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(AddressComponents::split(QString::fromUtf8(address)));
    }
}

// Scheme, host and path must match exactly, and state and nonce must each appear once with the
// expected value. Other fields may be there in any order, but none twice.
TEST(AppleWebSignInTest, AuthorizationAddress)
{
    struct Case {
        const char *name;
        QString address;
        bool accepted;
    };
    const QString fields = "?response_type=code&state=" + state + "&nonce=" + nonce;
    // Values are compared after decoding: the state with "Z" written as "%5A" is still accepted.
    // Names and values keep their case, so "State" does not count as "state". A port or fragment
    // is refused even when it is empty or the default one.
    const std::vector<Case> cases = {
        {"expected address", authorization(fields + "&client_id=com.zembra.orvane&response_mode=form_post"), true},
        {"fields in another order", authorization("?nonce=" + nonce + "&state=" + state), true},
        {"percent-encoded state", authorization("?state=" + QString(state).replace("Z", "%5A") + "&nonce=" + nonce), true},
        {"plain http", "http://appleid.apple.com/auth/authorize" + fields, false},
        {"scheme in capitals", "HTTPS://appleid.apple.com/auth/authorize" + fields, false},
        {"host in capitals", "https://AppleID.apple.com/auth/authorize" + fields, false},
        {"other host", "https://appleid.apple.com.example.net/auth/authorize" + fields, false},
        {"other path", "https://appleid.apple.com/auth/authorize/" + fields, false},
        {"no path", "https://appleid.apple.com" + fields, false},
        {"explicit port 443", "https://appleid.apple.com:443/auth/authorize" + fields, false},
        {"empty port", "https://appleid.apple.com:/auth/authorize" + fields, false},
        {"fragment", authorization(fields + "#x"), false},
        {"empty fragment", authorization(fields + "#"), false},
        {"user", "https://user@appleid.apple.com/auth/authorize" + fields, false},
        {"user and password", "https://user:pw@appleid.apple.com/auth/authorize" + fields, false},
        {"no query", authorization(""), false},
        {"empty query", authorization("?"), false},
        {"state twice with the same value", authorization(fields + "&state=" + state), false},
        {"other field twice", authorization(fields + "&x=1&x=1"), false},
        {"wrong state", authorization("?state=other&nonce=" + nonce), false},
        {"state without value", authorization("?state&nonce=" + nonce), false},
        {"no state", authorization("?nonce=" + nonce), false},
        {"nonce in upper case", authorization("?state=" + state + "&nonce=" + nonce.toUpper()), false},
        {"no nonce", authorization("?state=" + state), false},
        {"empty nonce", authorization("?state=" + state + "&nonce="), false},
        {"state name in capitals", authorization("?State=" + state + "&nonce=" + nonce), false},
        {"unparsable", authorization("?state=" + state + "&nonce=" + nonce + "&x=a b"), false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_NO_THROW(AppleWebSignIn::validateAuthorizationURL(c.address, state, nonce));
        } else {
            // Returning normally is the failure here, so it is recorded right after the call.
            // ADD_FAILURE does not throw, and the loop goes on to the next case.
            try {
                AppleWebSignIn::validateAuthorizationURL(c.address, state, nonce);
                ADD_FAILURE() << "accepted " << c.address.toStdString();
            } catch (const TavrinError &error) {
                // Every refusal gives the same error, whichever rule was broken, so a caller can't
                // tell them apart.
                EXPECT_EQ(error, TavrinError::invalidResponse());
            }
        }
    }
}

// The state is what makes a callback count at all: a cancellation with a wrong or missing state is
// refused, not reported as cancelled.
TEST(AppleWebSignInTest, Callback)
{
    struct Case {
        const char *name;
        QString address;
        // These stand for the three ways parseCallback ends: it returns the ticket, returns
        // nullopt, or throws.
        enum { ticketReturned, cancelled, refused } outcome;
    };
    const QString base = "orvane-auth://callback";
    const QString ok = "?state=" + state + "&ticket=" + ticket;
    // "error=cancelled" wins over a ticket in the same address, and any other error value, even an
    // empty one, refuses it. A bare "error" without a value is ignored. The scheme may be in
    // capitals, but the host may not.
    const std::vector<Case> cases = {
        {"ticket", base + ok, Case::ticketReturned},
        {"scheme in capitals", "ORVANE-AUTH://callback" + ok, Case::ticketReturned},
        {"other fields ignored", base + ok + "&extra=1&error", Case::ticketReturned},
        {"error without value is ignored", base + "?error&state=" + state + "&ticket=" + ticket, Case::ticketReturned},
        {"cancelled without ticket", base + "?state=" + state + "&error=cancelled", Case::cancelled},
        {"cancelled with ticket", base + ok + "&error=cancelled", Case::cancelled},
        {"cancelled with wrong state", base + "?state=other&error=cancelled", Case::refused},
        {"cancelled without state", base + "?error=cancelled", Case::refused},
        {"other error with valid ticket", base + ok + "&error=denied", Case::refused},
        {"error in capitals", base + ok + "&error=Cancelled", Case::refused},
        {"empty error", base + ok + "&error=", Case::refused},
        {"other scheme", "other-auth://callback" + ok, Case::refused},
        {"no scheme", "//callback" + ok, Case::refused},
        {"host with capital C", "orvane-auth://Callback" + ok, Case::refused},
        {"path of one slash", base + "/" + ok, Case::refused},
        {"longer path", base + "/x" + ok, Case::refused},
        {"port", "orvane-auth://callback:1" + ok, Case::refused},
        {"user", "orvane-auth://u@callback" + ok, Case::refused},
        {"password", "orvane-auth://u:p@callback" + ok, Case::refused},
        {"fragment", base + ok + "#f", Case::refused},
        {"no query", base, Case::refused},
        {"empty query", base + "?", Case::refused},
        {"state twice with the same value", base + ok + "&state=" + state, Case::refused},
        {"ticket twice", base + ok + "&ticket=" + ticket, Case::refused},
        {"wrong state", base + "?state=x&ticket=" + ticket, Case::refused},
        {"state in other case", base + "?state=" + state.toLower() + "&ticket=" + ticket, Case::refused},
        {"no ticket", base + "?state=" + state, Case::refused},
        {"ticket without value", base + "?state=" + state + "&ticket", Case::refused},
        {"ticket of 42", base + "?state=" + state + "&ticket=" + ticket.left(42), Case::refused},
        {"ticket of 44", base + "?state=" + state + "&ticket=" + ticket + "A", Case::refused},
        {"ticket with plus", base + "?state=" + state + "&ticket=" + ticket.left(42) + "+", Case::refused},
        {"ticket with encoded slash", base + "?state=" + state + "&ticket=" + ticket.left(42) + "%2F", Case::refused},
        {"ticket with encoded equals", base + "?state=" + state + "&ticket=" + ticket.left(42) + "%3D", Case::refused},
        {"ticket with encoded line break", base + "?state=" + state + "&ticket=" + ticket.left(42) + "%0A", Case::refused},
        {"ticket with non-ASCII", base + "?state=" + state + "&ticket=" + ticket.left(42) + "%C3%A9", Case::refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const auto result = AppleWebSignIn::parseCallback(c.address, "orvane-auth", state);
            // Reached only when nothing was thrown, so a case expected to be refused fails here.
            EXPECT_NE(c.outcome, Case::refused) << "accepted " << c.address.toStdString();
            if (c.outcome == Case::ticketReturned) {
                EXPECT_EQ(result, ticket);
            }
            if (c.outcome == Case::cancelled) {
                EXPECT_EQ(result, std::nullopt);
            }
        } catch (const TavrinError &error) {
            // A throw is right only for refused cases; a ticket or cancelled case that throws
            // fails on this line.
            EXPECT_EQ(c.outcome, Case::refused);
            EXPECT_EQ(error, TavrinError::invalidResponse());
        }
    }
}

// Case is ignored on the caller's side as well as in the address, but the whole scheme must match:
// "orvane" is not enough for "orvane-auth".
TEST(AppleWebSignInTest, ExpectedSchemeIsComparedWithoutCase)
{
    const QString address = "orvane-auth://callback?state=" + state + "&ticket=" + ticket;
    EXPECT_EQ(AppleWebSignIn::parseCallback(address, "Orvane-Auth", state), ticket);
    EXPECT_THROW(AppleWebSignIn::parseCallback(address, "orvane", state), TavrinError);
}

} // namespace
