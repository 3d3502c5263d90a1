/*
 * Turns bytes into a JSON document and reads its scalar values into typed fields. Each overload
 * checks the JSON type before assigning, and a mismatch ends in a RemoteDecodeFailure. Realm IDs
 * and enums go through the string overload first.
 */
#include "TavrinRemote/RemoteJson.h"

#include "TavrinTransport/ServiceJson.h"

namespace tavrin::RemoteJson {

// A string under "iat" gives the text: "iat" is not an integer.
void fail(const char *key, const char *expected) { throw RemoteDecodeFailure(std::string("\"") + key + "\" is not " + expected); }

void read(const nlohmann::json &json, const char *key, QString &value)
{
    if (!json.is_string()) fail(key, "a string");
    value = QString::fromStdString(json.get_ref<const std::string &>());
}

void read(const nlohmann::json &json, const char *key, bool &value)
{
    if (!json.is_boolean()) fail(key, "true or false");
    value = json.get<bool>();
}

void read(const nlohmann::json &json, const char *key, qint64 &value)
{
    // The parser stores non-negative integers as unsigned, so this branch must come first:
    // is_number_integer is true for them too. 9223372036854775808 fails here instead of wrapping
    // to a negative number, and 1.0 fails below because it is a float.
    if (json.is_number_unsigned()) {
        if (json.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) fail(key, "a 64-bit integer");
        value = static_cast<qint64>(json.get<std::uint64_t>());
        return;
    }
    if (!json.is_number_integer()) fail(key, "an integer");
    value = json.get<std::int64_t>();
}

void read(const nlohmann::json &json, const char *key, RemoteRealmID &value)
{
    QString text;
    read(json, key, text);
    value = RemoteRealmID(text);
}

namespace {
template <typename E>
void readEnum(const nlohmann::json &json, const char *key, E &value, std::optional<E> (*convert)(const QString &))
{
    QString text;
    read(json, key, text);
    const std::optional<E> converted = convert(text);
    // An unknown name fails the read and leaves the field untouched; there is no fallback value.
    if (!converted) fail(key, "a known value");
    value = *converted;
}
} // namespace

void read(const nlohmann::json &json, const char *key, RemoteMemberRole &value) { readEnum(json, key, value, &RemoteVocabulary::memberRole); }
void read(const nlohmann::json &json, const char *key, RemoteRealmKind &value) { readEnum(json, key, value, &RemoteVocabulary::realmKind); }
void read(const nlohmann::json &json, const char *key, RemoteKeyProtection &value) { readEnum(json, key, value, &RemoteVocabulary::keyProtection); }

nlohmann::json parse(const QByteArray &bytes)
{
    std::optional<nlohmann::json> document = ServiceJson::parse(bytes);
    if (!document) throw RemoteDecodeFailure("not JSON");
    return std::move(*document);
}

} // namespace tavrin::RemoteJson
