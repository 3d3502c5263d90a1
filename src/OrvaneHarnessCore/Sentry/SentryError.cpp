/*
 * Builds each kind of Sentry connection error, pairing a finished sentence for the user with the
 * raw parts a caller may test. Every factory goes through the private constructor, so the kind,
 * the text and the optional message and number are fixed together. Equality compares the kind,
 * message and number but not the text.
 */
#include "OrvaneHarnessCore/Sentry/SentryError.h"

#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"
#include "Platform/SecretStore.h"

namespace orvane {

SentryError SentryError::authorization(QString message)
{
    // The message serves twice: as the text shown and as the value message() returns.
    return SentryError(Kind::authorization, message, message, std::nullopt);
}

SentryError SentryError::accessDenied(std::optional<QString> message)
{
    // The service's own explanation, when given, follows the fixed sentence after a space, and
    // message() keeps that explanation alone.
    QString text = QStringLiteral("Sentry denied access to this organization or project.");
    if (message) text += QLatin1Char(' ') + *message;
    return SentryError(Kind::accessDenied, text, std::move(message), std::nullopt);
}

SentryError SentryError::rateLimited(std::optional<qint64> seconds)
{
    // An unknown wait reads "Try again shortly."; a known 0 still counts as known and reads "Try
    // again in 0 seconds."
    const QString text = QStringLiteral("Sentry's rate limit was reached.") +
                         (seconds ? QStringLiteral(" Try again in %1 seconds.").arg(*seconds) : QStringLiteral(" Try again shortly."));
    return SentryError(Kind::rateLimited, text, std::nullopt, seconds);
}

SentryError SentryError::server(int status, std::optional<QString> message)
{
    // The HTTP status appears in the text only when there is no message, yet number() holds it
    // either way. The text must be built before the message is moved away.
    const QString text = message ? QStringLiteral("Sentry: ") + *message : QStringLiteral("Sentry returned HTTP %1.").arg(status);
    return SentryError(Kind::server, text, std::move(message), status);
}

SentryError SentryError::untrustedHost(QString host)
{
    // Passing both values to one arg call fills the two places in a single pass, so a "%1" inside
    // the host stays as it is.
    const QString text = QStringLiteral("Orvane sends Sentry credentials only to %1, not %2.").arg(SentryOAuthConfiguration::serviceDomain(), host);
    return SentryError(Kind::untrustedHost, text, std::move(host), std::nullopt);
}

SentryError SentryError::keychain(std::int32_t status)
{
    // A missing keyring backend gets its own explanation instead of a bare code; number() carries
    // the status in both cases.
    const QString text = status == platform::SecretStatus::noBackendAvailable ? platform::SecretStatus::noServiceText()
                                                                     : QStringLiteral("Cannot access the Sentry connection in the keyring (%1).").arg(status);
    return SentryError(Kind::keychain, text, std::nullopt, status);
}

SentryError SentryError::notConnected()
{
    return SentryError(Kind::notConnected, QStringLiteral("Connect Sentry in Settings to view this project's issues."), std::nullopt,
                       std::nullopt);
}

SentryError SentryError::signedOut()
{
    return SentryError(Kind::signedOut, QStringLiteral("Sentry ended this connection. Connect Sentry again."), std::nullopt, std::nullopt);
}

SentryError SentryError::invalidGrant()
{
    // Same sentence as signedOut(), so only kind() tells the two apart.
    return SentryError(Kind::invalidGrant, QStringLiteral("Sentry ended this connection. Connect Sentry again."), std::nullopt, std::nullopt);
}

SentryError SentryError::invalidResponse()
{
    return SentryError(Kind::invalidResponse, QStringLiteral("Sentry returned a response that Orvane cannot read."), std::nullopt,
                       std::nullopt);
}

SentryError SentryError::timedOut()
{
    return SentryError(Kind::timedOut, QStringLiteral("Sentry sign-in timed out. Connect again and approve access in the browser."),
                       std::nullopt, std::nullopt);
}

} // namespace orvane
