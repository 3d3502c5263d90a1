/*
 * Reads required and optional fields out of JSON objects and builds JSON from locations, text maps
 * and optionals. The required readers go through at(), which throws for a missing key, while the
 * optional ones go through optionalValue, which turns a missing key and null into nullptr before
 * anything is converted. Integers and locations have one conversion each in the anonymous
 * namespace, so a required and an optional field accept the same values.
 */
#include "OrvaneHarnessCore/Projects/ModelJson.h"

#include "TavrinCore/JsonFields.h"

#include <limits>

namespace orvane::modeljson {

namespace {
std::int64_t integerValue(const Json &value)
{
    if (value.is_number_integer()) {
        // get<std::int64_t>() checks no range: 9223372036854775808 would come out as a negative
        // number without this test.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw Json::out_of_range::create(406, "integer does not fit 64 bits signed", &value);
        return value.get<std::int64_t>();
    }
    // 1.0 ends here too, because the library keeps it as a floating-point number; get would have
    // converted it silently.
    throw Json::type_error::create(302, std::string("type must be integer, but is ") + value.type_name(), &value);
}

QUrl locationValue(const Json &value)
{
    return tavrin::jsonfields::urlFromText(value.get<QString>(), value);
}
} // namespace

QString requiredText(const Json &object, const char *key)
{
    return object.at(key).get<QString>();
}

QStringList requiredTextList(const Json &object, const char *key)
{
    return object.at(key).get<QStringList>();
}

bool requiredBool(const Json &object, const char *key)
{
    return object.at(key).get<bool>();
}

std::int64_t requiredInteger(const Json &object, const char *key)
{
    return integerValue(object.at(key));
}

QUrl requiredLocation(const Json &object, const char *key)
{
    return locationValue(object.at(key));
}

QMap<QString, QString> requiredTextMap(const Json &object, const char *key)
{
    const Json &value = object.at(key);
    // Without this test an empty array or null would read as an empty map, as the loop below would
    // have nothing to visit.
    if (!value.is_object()) throw Json::type_error::create(302, std::string("type must be object, but is ") + value.type_name(), &value);
    QMap<QString, QString> map;
    for (auto it = value.begin(); it != value.end(); ++it) map.insert(QString::fromStdString(it.key()), it.value().get<QString>());
    return map;
}

// The result points into `object` and must not outlive it or a change to it.
const Json *optionalValue(const Json &object, const char *key)
{
    // find on a value that is no object gives end(), so the wrong type would otherwise read as an
    // absent field.
    if (!object.is_object()) throw Json::type_error::create(302, std::string("type must be object, but is ") + object.type_name(), &object);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<QString> optionalText(const Json &object, const char *key)
{
    const Json *value = optionalValue(object, key);
    if (!value) return std::nullopt;
    return value->get<QString>();
}

std::optional<std::int64_t> optionalInteger(const Json &object, const char *key)
{
    const Json *value = optionalValue(object, key);
    if (!value) return std::nullopt;
    return integerValue(*value);
}

std::optional<QUrl> optionalLocation(const Json &object, const char *key)
{
    const Json *value = optionalValue(object, key);
    if (!value) return std::nullopt;
    return locationValue(*value);
}

Json locationJson(const QUrl &location)
{
    return tavrin::jsonfields::urlText(location);
}

Json textMapJson(const QMap<QString, QString> &map)
{
    // Starting from object() makes an empty map come out as {} and not as null.
    Json object = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it) object[it.key().toStdString()] = it.value();
    return object;
}

// An absent value leaves `object` untouched: a value already stored under `key` stays.
void putOptional(Json &object, const char *key, const std::optional<QString> &value)
{
    if (value) object[key] = *value;
}

void putOptional(Json &object, const char *key, const std::optional<std::int64_t> &value)
{
    if (value) object[key] = *value;
}

void putOptional(Json &object, const char *key, const std::optional<QUrl> &value)
{
    if (value) object[key] = locationJson(*value);
}

void failUnknownValue(const Json &value, const char *typeName)
{
    tavrin::jsonfields::failUnknownValue(value, typeName);
}

} // namespace orvane::modeljson
