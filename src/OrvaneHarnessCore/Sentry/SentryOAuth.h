#pragma once
// The values that open a Sentry sign-in: the client settings, the random state and PKCE pair (S256), the
// one form encoding of OAuth queries, token bodies and web API queries, and the authorization request.
#include "OrvaneHarnessCore/Sentry/SentryCredential.h"
#include "Platform/HttpExchange.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <utility>

namespace orvane {

struct SentryOAuthConfiguration {
    QString clientID;
    QStringList scopes;
    QUrl authority;
    QString callbackPath;

    // The build's client and service (the stand-in's unless a build names the hosted ones).
    static const SentryOAuthConfiguration &standard();
    // The host of the standard authority: tokens go to it and its subdomains only.
    static QString serviceDomain();

    bool operator==(const SentryOAuthConfiguration &) const = default;
};

struct SentryPKCE {
    QString verifier;
    QString challenge;

    // A fresh random verifier and its challenge.
    SentryPKCE();
    explicit SentryPKCE(const QString &verifier);

    bool operator==(const SentryPKCE &) const = default;
};

struct SentryAuthorizationRequest {
    QUrl url;
    QString redirectURI;
    QString state;
    SentryPKCE pkce;

    SentryAuthorizationRequest(const SentryOAuthConfiguration &configuration, quint16 port, QString state, SentryPKCE pkce);
};

using SentryFormPairs = QList<std::pair<QString, QString>>;

namespace SentryOAuth {

// 32 secure random bytes in base64url: 43 characters.
QString randomToken();
// "name=value" pairs joined by "&", both percent-encoded: letters, marks and digits of any script and
// "-", ".", "_", "~" stay, everything else is its UTF-8 bytes as %XX (a space is %20, never "+").
QString formEncoded(const SentryFormPairs &pairs);
// The escape of one name, value or path segment.
QString percentEncoded(const QString &text);
// `base` with the path component `component` appended ("oauth/token/" keeps its final "/").
QUrl appending(const QUrl &base, const QString &component);

// A POST of the form to a token endpoint.
platform::HttpRequest tokenRequest(const QUrl &url, const SentryFormPairs &form);
platform::HttpRequest exchangeRequest(const SentryOAuthConfiguration &configuration, const QString &code,
                                      const SentryAuthorizationRequest &request);
platform::HttpRequest refreshRequest(const SentryOAuthConfiguration &configuration, const QString &refreshToken);
// The credential of a token endpoint answer; throws SentryError (invalidGrant, or authorization with what
// was missing) when it issued no token or named no user.
SentryCredential credential(const QByteArray &body, int status, const QDateTime &now);

} // namespace SentryOAuth

} // namespace orvane
