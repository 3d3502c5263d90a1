#pragma once
// The one error of the Sentry connection; each case carries what the user is told.
#include "Platform/UserError.h"

#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace orvane {

class SentryError : public platform::UserError {
public:
    enum class Kind {
        authorization,
        accessDenied,
        rateLimited,
        server,
        untrustedHost,
        keychain,
        notConnected,
        signedOut,
        invalidGrant,
        invalidResponse,
        timedOut,
    };

    static SentryError authorization(QString message);
    static SentryError accessDenied(std::optional<QString> message);
    static SentryError rateLimited(std::optional<qint64> seconds);
    static SentryError server(int status, std::optional<QString> message);
    static SentryError untrustedHost(QString host);
    static SentryError keychain(std::int32_t status);
    static SentryError notConnected();
    static SentryError signedOut();
    static SentryError invalidGrant();
    static SentryError invalidResponse();
    static SentryError timedOut();

    Kind kind() const noexcept { return m_kind; }
    // The message of authorization, accessDenied and server; the host of untrustedHost.
    const std::optional<QString> &message() const noexcept { return m_message; }
    // The seconds of rateLimited, the status of server and keychain.
    const std::optional<qint64> &number() const noexcept { return m_number; }

    bool operator==(const SentryError &other) const
    {
        return m_kind == other.m_kind && m_message == other.m_message && m_number == other.m_number;
    }

private:
    SentryError(Kind kind, QString text, std::optional<QString> message, std::optional<qint64> number)
        : UserError(std::move(text)), m_kind(kind), m_message(std::move(message)), m_number(number)
    {
    }

    Kind m_kind;
    std::optional<QString> m_message;
    std::optional<qint64> m_number;
};

} // namespace orvane
