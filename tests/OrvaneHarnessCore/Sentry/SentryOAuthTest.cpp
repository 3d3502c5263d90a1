// The values that open a sign-in: random tokens, PKCE, the form encoding and the authorization address.
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"

#include <gtest/gtest.h>

using namespace orvane;

// Thirty-two random bytes are 256 bits, which at six bits a character make 43 characters without
// padding. That is also the shortest verifier RFC 7636 allows, so the same token can serve as a
// state or as a verifier.
TEST(SentryOAuthTest, RandomTokensAreFortyThreeBase64URLCharactersAndDiffer)
{
    const QString first = SentryOAuth::randomToken();
    const QString second = SentryOAuth::randomToken();
    for (const QString &token : {first, second}) {
        EXPECT_EQ(token.size(), 43);
        for (const QChar c : token) EXPECT_TRUE(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) << token.toStdString();
    }
    EXPECT_NE(first, second);
    // Default construction draws a fresh verifier, so two such values differ, while construction
    // from a given verifier must rebuild an equal value. The tests below depend on the second form
    // to get a predictable challenge.
    const SentryPKCE pkce;
    EXPECT_EQ(pkce.verifier.size(), 43);
    EXPECT_EQ(pkce, SentryPKCE(pkce.verifier));
    EXPECT_NE(pkce.verifier, SentryPKCE().verifier);
}

TEST(SentryOAuthTest, TheChallengeIsTheS256OfRFC7636AppendixB)
{
    // S256 hashes the ASCII text of the verifier as it stands, without decoding it from base64url
    // first, and encodes the 32-byte digest without padding. Hashing the decoded bytes or keeping
    // a trailing "=" would break this pair.
    const SentryPKCE pkce(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(pkce.challenge, QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(SentryOAuthTest, FormEncodingKeepsLettersOfAnyScriptAndEscapesTheRest)
{
    struct Case {
        SentryFormPairs pairs;
        QString encoded;
    };
    // An empty value keeps its "=", and repeated names keep both their place and their duplicates,
    // so the pairs must not pass through a map. A space becomes %20 and a literal plus %2B, since
    // form decoders read a bare plus as a space. Letters and digits such as É, 日 and ٣ stay as
    // they are, while U+1F600 is neither and turns into its four UTF-8 bytes, F0 9F 98 80.
    const std::vector<Case> cases = {
        {{}, QString()},
        {{{QStringLiteral("a"), QString()}}, QStringLiteral("a=")},
        {{{QStringLiteral("q"), QStringLiteral("a b:c/d&e=f")}}, QStringLiteral("q=a%20b%3Ac%2Fd%26e%3Df")},
        {{{QStringLiteral("k"), QStringLiteral("-._~AZaz09")}}, QStringLiteral("k=-._~AZaz09")},
        {{{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}},
         QStringLiteral("b=2&a=1&b=2")},
        {{{QStringLiteral("name"), QStringLiteral("Éva 日本 ٣")}}, QStringLiteral("name=Éva%20日本%20٣")},
        {{{QStringLiteral("x"), QStringLiteral("+%\U0001F600")}}, QStringLiteral("x=%2B%25%F0%9F%98%80")},
    };
    for (const Case &c : cases) EXPECT_EQ(SentryOAuth::formEncoded(c.pairs), c.encoded);
}

TEST(SentryOAuthTest, TheAuthorizationAddressCarriesTheSevenPairsInOrder)
{
    const SentryOAuthConfiguration &standard = SentryOAuthConfiguration::standard();
    EXPECT_EQ(standard.clientID.size(), 64);
    EXPECT_EQ(standard.scopes.join(QLatin1Char(' ')), QStringLiteral("org:read project:read event:read event:write"));
    EXPECT_EQ(standard.callbackPath, QStringLiteral("/sentry/oauth/callback"));
    EXPECT_EQ(standard.authority.scheme(), QStringLiteral("https"));

    const SentryAuthorizationRequest request(standard, 8080, QStringLiteral("the-state"), SentryPKCE(QStringLiteral("verifier")));
    EXPECT_EQ(request.redirectURI, QStringLiteral("http://127.0.0.1:8080/sentry/oauth/callback"));
    EXPECT_EQ(request.state, QStringLiteral("the-state"));
    // The authority and client ID are taken from the configuration, so this comparison pins the
    // order of the pairs and their escaping. The colons and slashes inside redirect_uri must still
    // be %3A and %2F after QUrl has printed the address.
    const QString expected = standard.authority.toString() + QStringLiteral("/oauth/authorize/?response_type=code&client_id=") + standard.clientID +
                             QStringLiteral("&redirect_uri=http%3A%2F%2F127.0.0.1%3A8080%2Fsentry%2Foauth%2Fcallback"
                                            "&scope=org%3Aread%20project%3Aread%20event%3Aread%20event%3Awrite&state=the-state&code_challenge=") +
                             SentryPKCE(QStringLiteral("verifier")).challenge + QStringLiteral("&code_challenge_method=S256");
    EXPECT_EQ(request.url.toString(QUrl::FullyEncoded), expected);

    // An authority with a path of its own keeps it: /base is followed by /oauth/authorize/, where
    // resolving an absolute path against the address would have dropped /base. Scopes keep the
    // given order too, so b before a gives b%20a.
    SentryOAuthConfiguration nested = standard;
    nested.authority = QUrl(QStringLiteral("https://sentry.example/base"));
    nested.scopes = {QStringLiteral("b"), QStringLiteral("a")};
    const QString url = SentryAuthorizationRequest(nested, 1, QStringLiteral("s"), SentryPKCE()).url.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(url.startsWith(QStringLiteral("https://sentry.example/base/oauth/authorize/?response_type=code&client_id="))) << url.toStdString();
    EXPECT_TRUE(url.contains(QStringLiteral("&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fsentry%2Foauth%2Fcallback&scope=b%20a&state=s&")));
}

TEST(SentryOAuthTest, TokenRequestsPostTheirFormInOrderWithoutASecret)
{
    SentryOAuthConfiguration configuration = SentryOAuthConfiguration::standard();
    configuration.clientID = QStringLiteral("client");
    configuration.authority = QUrl(QStringLiteral("https://sentry.example"));
    // The exchange takes the whole request, so it repeats the redirect URI and verifier the
    // sign-in was opened with; OAuth refuses a code whose redirect URI differs from the first one.
    const SentryAuthorizationRequest request(configuration, 4000, QStringLiteral("s"), SentryPKCE(QStringLiteral("the verifier")));
    const platform::HttpRequest exchange = SentryOAuth::exchangeRequest(configuration, QStringLiteral("c/1"), request);
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.url, QUrl(QStringLiteral("https://sentry.example/oauth/token/")));
    // Comparing the whole body also proves that no further pair, such as a client secret, is sent.
    EXPECT_EQ(exchange.body, "grant_type=authorization_code&client_id=client&code=c%2F1"
                             "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fsentry%2Foauth%2Fcallback&code_verifier=the%20verifier");
    const QList<std::pair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    EXPECT_EQ(exchange.headers, headers);
    const platform::HttpRequest refresh = SentryOAuth::refreshRequest(configuration, QStringLiteral("r"));
    EXPECT_EQ(refresh.url, QUrl(QStringLiteral("https://sentry.example/oauth/token/")));
    EXPECT_EQ(refresh.body, "grant_type=refresh_token&client_id=client&refresh_token=r");
}
