/*
 * Turns a credential into the JSON that the credential store keeps, and reads it back. Only fields
 * with a value are written, and fromJson accepts a missing optional field, so an absent value
 * survives the round trip. Reading is all or nothing: one field of the wrong kind gives no
 * credential, not a partial one. Both directions measure the expiry from the same epoch, so the
 * two must change together.
 */
#include "OrvaneHarnessCore/Sentry/SentryCredential.h"

#include "OrvaneHarnessCore/Sentry/SentryJson.h"

#include <QtCore/QTimeZone>
#include <nlohmann/json.hpp>

#include <cmath>

namespace orvane {

namespace {

// The reference date of the stored "expiresAt".
const QDateTime &credentialEpoch()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

// Missing and null both mean no value, while another kind also raises the flag. The flag is never
// lowered here, so one flag can gather the outcome of several calls.
std::optional<QString> optionalText(const nlohmann::json &object, const char *key, bool &malformed)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
        malformed = true;
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

QString SentryCredential::connectionID() const
{
    // User "42" bound to organisation "7" gives "42:7", and without an organisation just "42". The
    // credential store files items under this text, so a new format would no longer match items
    // already saved.
    return organizationID ? userID + QLatin1Char(':') + *organizationID : userID;
}

QString SentryCredential::description() const
{
    return QStringLiteral("SentryCredential(user: ") + userID + QStringLiteral(", scopes: ") + scopes.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QByteArray SentryCredential::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["accessToken"] = accessToken.toStdString();
    if (refreshToken) object["refreshToken"] = refreshToken->toStdString();
    // Milliseconds become fractional seconds: one minute and 250 ms after the epoch is 60250 ms,
    // stored as 60.25.
    if (expiresAt) object["expiresAt"] = double(credentialEpoch().msecsTo(*expiresAt)) / 1000.0;
    nlohmann::json list = nlohmann::json::array();
    for (const QString &scope : scopes) list.push_back(scope.toStdString());
    object["scopes"] = std::move(list);
    object["userID"] = userID.toStdString();
    if (name) object["name"] = name->toStdString();
    if (email) object["email"] = email->toStdString();
    if (organizationID) object["organizationID"] = organizationID->toStdString();
    // Invalid UTF-8 is replaced instead of making dump throw.
    return QByteArray::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<SentryCredential> SentryCredential::fromJson(const QByteArray &json)
{
    const std::optional<nlohmann::json> parsed = SentryJson::parse(json);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json &object = *parsed;
    const auto token = object.find("accessToken");
    const auto scopes = object.find("scopes");
    const auto user = object.find("userID");
    if (token == object.end() || !token->is_string() || user == object.end() || !user->is_string() || scopes == object.end() ||
        !scopes->is_array())
        return std::nullopt;

    SentryCredential credential;
    credential.accessToken = QString::fromStdString(token->get<std::string>());
    credential.userID = QString::fromStdString(user->get<std::string>());
    for (const nlohmann::json &scope : *scopes) {
        // A stray element rejects the whole credential, since dropping it would misstate what the
        // token may do. An empty list is accepted.
        if (!scope.is_string()) return std::nullopt;
        credential.scopes.append(QString::fromStdString(scope.get<std::string>()));
    }
    bool malformed = false;
    credential.refreshToken = optionalText(object, "refreshToken", malformed);
    credential.name = optionalText(object, "name", malformed);
    credential.email = optionalText(object, "email", malformed);
    credential.organizationID = optionalText(object, "organizationID", malformed);
    if (const auto expires = object.find("expiresAt"); expires != object.end() && !expires->is_null()) {
        // The bound keeps the conversion in range: 1e13 seconds are 1e16 milliseconds, well within
        // a qint64.
        if (!expires->is_number() || !std::isfinite(expires->get<double>()) || std::abs(expires->get<double>()) > 1e13) return std::nullopt;
        // Rounding instead of truncating keeps a product just below a whole millisecond from
        // losing one: 60.25 gives back 60250.
        credential.expiresAt = credentialEpoch().addMSecs(qint64(std::llround(expires->get<double>() * 1000.0)));
    }
    if (malformed) return std::nullopt;
    return credential;
}

} // namespace orvane
