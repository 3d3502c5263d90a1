/*
 * Reads and writes single fields of JSON objects for the records. The required readers fail on a
 * missing key, while the optional ones go through `presentValue`, which treats missing and null
 * alike. Writing mirrors that: an absent value leaves its key out, so it reads back as absent.
 */
#include "TavrinCore/JsonFields.h"

namespace tavrin::jsonfields {

namespace {
// The pointer refers into `object` and is valid only while that object lives unchanged.
const Json *presentValue(const Json &object, const char *key)
{
    // On a value that isn't an object, `find` would just report nothing found, and a list or
    // number would pass for a record with its optional fields absent.
    if (!object.is_object()) throw Json::type_error::create(302, std::string("type must be object, but is ") + object.type_name(), &object);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}
} // namespace

QString requiredText(const Json &object, const char *key)
{
    // `at` throws for a missing key, and a null fails the conversion to text.
    return object.at(key).get<QString>();
}

QStringList requiredTextList(const Json &object, const char *key)
{
    return object.at(key).get<QStringList>();
}

std::optional<QString> optionalText(const Json &object, const char *key)
{
    const Json *value = presentValue(object, key);
    if (!value) return std::nullopt;
    return value->get<QString>();
}

std::optional<bool> optionalBool(const Json &object, const char *key)
{
    const Json *value = presentValue(object, key);
    if (!value) return std::nullopt;
    return value->get<bool>();
}

std::optional<QUrl> optionalURL(const Json &object, const char *key)
{
    const Json *value = presentValue(object, key);
    if (!value) return std::nullopt;
    return urlFromText(value->get<QString>(), *value);
}

QUrl urlFromText(const QString &text, const Json &context)
{
    // Strict mode refuses malformed text instead of repairing it. A relative address such as "a/b"
    // is still valid here.
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        throw Json::other_error::create(501, "invalid URL string", &context);
    return url;
}

std::string urlText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

void putOptional(Json &object, const char *key, const std::optional<QString> &value)
{
    // An absent value doesn't erase: a value already stored under the key stays.
    if (value) object[key] = *value;
}

void putOptional(Json &object, const char *key, const std::optional<bool> &value)
{
    if (value) object[key] = *value;
}

void putOptional(Json &object, const char *key, const std::optional<QUrl> &value)
{
    if (value) object[key] = urlText(*value);
}

void failUnknownValue(const Json &value, const char *typeName)
{
    throw Json::other_error::create(501, std::string("value is not a valid ") + typeName, &value);
}

} // namespace tavrin::jsonfields
