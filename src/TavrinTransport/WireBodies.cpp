/*
 * Converts the request structs to JSON and fills the answer structs from it. Text passes through
 * utf8 on the way out, and a missing or mistyped key on the way in ends in an exception.
 */
#include "TavrinTransport/WireBodies.h"

#include "TavrinCore/JsonFields.h"

namespace tavrin {

namespace {

// nlohmann expects UTF-8 in std::string, which toStdString gives. A null QString becomes "", so
// its key is still written.
std::string utf8(const QString &text) { return text.toStdString(); }

} // namespace

nlohmann::ordered_json CheckInBody::toJson() const
{
    nlohmann::ordered_json j;
    j["deviceID"] = utf8(deviceID);
    j["model"] = utf8(model);
    j["osVersion"] = utf8(osVersion);
    j["locale"] = utf8(locale);
    return j;
}

nlohmann::ordered_json SignInBody::toJson() const
{
    nlohmann::ordered_json j;
    j["identityToken"] = utf8(identityToken);
    j["nonce"] = utf8(nonce);
    j["sessionToken"] = utf8(sessionToken);
    j["deviceID"] = utf8(deviceID);
    j["name"] = utf8(name);
    // Without a code the key is left out altogether, not written as null.
    if (authorizationCode) j["authorizationCode"] = utf8(*authorizationCode);
    return j;
}

nlohmann::ordered_json AppleStartBody::toJson() const
{
    nlohmann::ordered_json j;
    j["state"] = utf8(state);
    j["nonceHash"] = utf8(nonceHash);
    j["verifierHash"] = utf8(verifierHash);
    j["deviceID"] = utf8(deviceID);
    return j;
}

nlohmann::ordered_json AppleCompleteBody::toJson() const
{
    nlohmann::ordered_json j;
    j["state"] = utf8(state);
    j["ticket"] = utf8(ticket);
    j["verifier"] = utf8(verifier);
    j["sessionToken"] = utf8(sessionToken);
    return j;
}

nlohmann::ordered_json TapBody::toJson() const
{
    nlohmann::ordered_json j;
    j["destination"] = utf8(toString(destination));
    return j;
}

nlohmann::ordered_json DiagnosticBody::toJson() const
{
    nlohmann::ordered_json j;
    j["deviceID"] = utf8(deviceID);
    j["model"] = utf8(model);
    j["osVersion"] = utf8(osVersion);
    j["description"] = utf8(description);
    j["email"] = utf8(email);
    j["bytes"] = bytes;
    if (category) j["category"] = utf8(*category);
    return j;
}

void from_json(const nlohmann::json &j, AppleStartResponse &value)
{
    value.authorizationURL = jsonfields::requiredText(j, "authorizationURL");
}

void from_json(const nlohmann::json &j, AppsBody &value)
{
    const nlohmann::json &apps = j.at("apps");
    // Needed because iterating other JSON kinds doesn't fail: a null "apps" would pass as an empty
    // list, and an object would yield its values.
    if (!apps.is_array()) throw nlohmann::json::type_error::create(302, "\"apps\" is not an array", &apps);
    // Filled aside and moved at the end, so an entry that throws leaves value untouched.
    AppsBody read;
    for (const nlohmann::json &app : apps) read.apps.append(app.get<PromotedApp>());
    value = std::move(read);
}

void from_json(const nlohmann::json &j, DiagnosticTicket &value)
{
    DiagnosticTicket read;
    read.id = jsonfields::requiredText(j, "id");
    read.reference = jsonfields::requiredText(j, "reference");
    read.uploadToken = jsonfields::requiredText(j, "uploadToken");
    value = std::move(read);
}

// Does nothing, so perform<Empty> accepts any fields.
void from_json(const nlohmann::json &, Empty &) {}

} // namespace tavrin
