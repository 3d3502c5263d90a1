#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"

#include "OrvaneHarnessCore/Sentry/SentryDecoding.h"
#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "OrvaneHarnessCore/Sentry/SentryJson.h"
#include "Platform/BuildInfo.h"
#include "TavrinCore/TavrinToken.h"

#include <QtCore/QStringDecoder>

#include <cmath>

namespace orvane {

namespace {

bool keptUnescaped(char32_t codePoint)
{
    if (codePoint == U'-' || codePoint == U'.' || codePoint == U'_' || codePoint == U'~') return true;
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

const SentryOAuthConfiguration &SentryOAuthConfiguration::standard()
{
    static const SentryOAuthConfiguration configuration{
        QString::fromLatin1(platform::buildinfo::sentryClientID),
        {QStringLiteral("org:read"), QStringLiteral("project:read"), QStringLiteral("event:read"), QStringLiteral("event:write")},
        QUrl(QString::fromLatin1(platform::buildinfo::sentryService)),
        QStringLiteral("/sentry/oauth/callback"),
    };
    return configuration;
}

QString SentryOAuthConfiguration::serviceDomain()
{
    return standard().authority.host().toLower();
}

SentryPKCE::SentryPKCE() : SentryPKCE(SentryOAuth::randomToken()) {}

SentryPKCE::SentryPKCE(const QString &verifier) : verifier(verifier), challenge(tavrin::TavrinToken::sha256Base64URL(verifier)) {}

SentryAuthorizationRequest::SentryAuthorizationRequest(const SentryOAuthConfiguration &configuration, quint16 port, QString state,
                                                       SentryPKCE pkce)
    : redirectURI(QStringLiteral("http://127.0.0.1:%1").arg(port) + configuration.callbackPath), state(std::move(state)),
      pkce(std::move(pkce))
{
    url = SentryOAuth::appending(configuration.authority, QStringLiteral("oauth/authorize/"));
    url.setQuery(SentryOAuth::formEncoded({
                     {QStringLiteral("response_type"), QStringLiteral("code")},
                     {QStringLiteral("client_id"), configuration.clientID},
                     {QStringLiteral("redirect_uri"), redirectURI},
                     {QStringLiteral("scope"), configuration.scopes.join(QLatin1Char(' '))},
                     {QStringLiteral("state"), this->state},
                     {QStringLiteral("code_challenge"), this->pkce.challenge},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                 }),
                 QUrl::StrictMode);
}

namespace SentryOAuth {

QString randomToken()
{
    return tavrin::TavrinToken::random();
}

QString percentEncoded(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString encoded;
    encoded.reserve(text.size());
    for (const char32_t codePoint : text.toUcs4()) {
        if (keptUnescaped(codePoint)) {
            encoded += QString::fromUcs4(&codePoint, 1);
            continue;
        }
        for (const char byte : QString::fromUcs4(&codePoint, 1).toUtf8()) {
            encoded += QLatin1Char('%');
            encoded += QLatin1Char(hex[(uchar(byte) >> 4) & 0xF]);
            encoded += QLatin1Char(hex[uchar(byte) & 0xF]);
        }
    }
    return encoded;
}

QString formEncoded(const SentryFormPairs &pairs)
{
    QStringList pieces;
    pieces.reserve(pairs.size());
    for (const auto &[name, value] : pairs) pieces.append(percentEncoded(name) + QLatin1Char('=') + percentEncoded(value));
    return pieces.join(QLatin1Char('&'));
}

QUrl appending(const QUrl &base, const QString &component)
{
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

platform::HttpRequest tokenRequest(const QUrl &url, const SentryFormPairs &form)
{
    platform::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = formEncoded(form).toUtf8();
    return request;
}

platform::HttpRequest exchangeRequest(const SentryOAuthConfiguration &configuration, const QString &code, const SentryAuthorizationRequest &request)
{
    return tokenRequest(appending(configuration.authority, QStringLiteral("oauth/token/")),
                        {
                            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                            {QStringLiteral("client_id"), configuration.clientID},
                            {QStringLiteral("code"), code},
                            {QStringLiteral("redirect_uri"), request.redirectURI},
                            {QStringLiteral("code_verifier"), request.pkce.verifier},
                        });
}

platform::HttpRequest refreshRequest(const SentryOAuthConfiguration &configuration, const QString &refreshToken)
{
    return tokenRequest(appending(configuration.authority, QStringLiteral("oauth/token/")),
                        {
                            {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                            {QStringLiteral("client_id"), configuration.clientID},
                            {QStringLiteral("refresh_token"), refreshToken},
                        });
}

SentryCredential credential(const QByteArray &body, int status, const QDateTime &now)
{
    const std::optional<nlohmann::json> parsed = SentryJson::parse(body);
    const nlohmann::json object = parsed && parsed->is_object() ? *parsed : nlohmann::json::object();
    const auto text = [](const nlohmann::json *value) -> std::optional<QString> {
        if (!value || !value->is_string()) return std::nullopt;
        return QString::fromStdString(value->get<std::string>());
    };
    using SentryDecoding::member;

    const std::optional<QString> accessToken = text(member(object, "access_token"));
    if (status != 200 || !accessToken || accessToken->isEmpty()) {
        const std::optional<QString> error = text(member(object, "error"));
        if (error == QLatin1String("invalid_grant")) throw SentryError::invalidGrant();
        throw SentryError::authorization(QStringLiteral("Sentry did not issue a token (") + (error ? *error : QStringLiteral("HTTP %1").arg(status)) +
                                         QStringLiteral("). Connect again."));
    }

    const nlohmann::json *userValue = member(object, "user");
    const nlohmann::json user = userValue && userValue->is_object() ? *userValue : nlohmann::json::object();
    const std::optional<QString> userID = SentryDecoding::string(member(user, "id"));
    if (!userID) throw SentryError::authorization(QStringLiteral("Sentry's token response did not identify the account."));

    SentryCredential credential;
    credential.accessToken = *accessToken;
    credential.userID = *userID;
    if (const nlohmann::json *expiresIn = member(object, "expires_in"); expiresIn && expiresIn->is_number()) {
        const double seconds = expiresIn->get<double>();
        // Beyond a few thousand years a date cannot hold it: such an answer gives no expiry.
        if (std::isfinite(seconds) && std::abs(seconds) < 1e11) credential.expiresAt = now.addMSecs(qint64(std::llround(seconds * 1000.0)));
    } else {
        credential.expiresAt = SentryDate::parse(text(member(object, "expires_at")));
    }
    credential.refreshToken = text(member(object, "refresh_token"));
    if (const std::optional<QString> scope = text(member(object, "scope")))
        credential.scopes = scope->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (const std::optional<QString> name = text(member(user, "name")); name && !name->isEmpty()) credential.name = name;
    credential.email = text(member(user, "email"));
    credential.organizationID = SentryDecoding::string(member(object, "organization_id"));
    return credential;
}

} // namespace SentryOAuth

} // namespace orvane
