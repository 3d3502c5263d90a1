#pragma once
// The stored login of one Sentry account.
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

struct SentryCredential {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt;
    QStringList scopes;
    QString userID;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> organizationID;

    // The user id, with ":" and the organisation id when the token is bound to one.
    QString connectionID() const;
    // Safe to log: no token, name or e-mail.
    QString description() const;

    // Compact JSON; optional fields without a value are left out and "expiresAt" is seconds since
    // 2001-01-01 00:00:00 UTC with the fraction.
    QByteArray toJson() const;
    // Nothing when the body is not an object with "accessToken", "scopes" and "userID" of the right kinds.
    static std::optional<SentryCredential> fromJson(const QByteArray &json);

    bool operator==(const SentryCredential &) const = default;
};

} // namespace orvane
