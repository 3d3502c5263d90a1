/*
 * Turns one Sentry account into a JSON object and back. Writing leaves the name out when there is
 * none, and reading takes a missing or null name as none, so an account survives the round trip.
 * Reading is all or nothing: a missing id, label or organization list, or a value of the wrong
 * type, gives no account rather than a partly filled one.
 */
#include "OrvanePresentation/Remote/RemoteSentryAccount.h"

namespace orvane {

nlohmann::json RemoteSentryAccount::toJson() const
{
    nlohmann::json names = nlohmann::json::array();
    for (const QString &organization : organizations) names.push_back(organization.toStdString());
    nlohmann::json json{{"id", id.toStdString()}, {"label", label.toStdString()}, {"organizations", std::move(names)}};
    // An absent name leaves the key out instead of writing null; fromJson reads both the same way.
    if (name) json["name"] = name->toStdString();
    return json;
}

std::optional<RemoteSentryAccount> RemoteSentryAccount::fromJson(const nlohmann::json &json)
{
    if (!json.is_object()) return std::nullopt;
    const auto id = json.find("id"), label = json.find("label"), organizations = json.find("organizations"), name = json.find("name");
    if (id == json.end() || !id->is_string() || label == json.end() || !label->is_string() || organizations == json.end() || !organizations->is_array())
        return std::nullopt;
    RemoteSentryAccount account;
    account.id = QString::fromStdString(id->get<std::string>());
    account.label = QString::fromStdString(label->get<std::string>());
    if (name != json.end() && !name->is_null()) {
        if (!name->is_string()) return std::nullopt;
        account.name = QString::fromStdString(name->get<std::string>());
    }
    for (const auto &organization : *organizations) {
        // One entry that is not text refuses the whole account, so a shortened list is never
        // returned.
        if (!organization.is_string()) return std::nullopt;
        account.organizations.append(QString::fromStdString(organization.get<std::string>()));
    }
    return account;
}

} // namespace orvane
