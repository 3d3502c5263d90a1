#pragma once
// Reading and writing helpers for the JSON forms of the project and run values: keys are the field
// names, absent optionals are left out, a missing key or null reads as absent, locations are absolute
// URL texts. A missing or mistyped required field fails with nlohmann's own exception.
#include "Platform/JsonQt.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace orvane::modeljson {

using Json = nlohmann::json;

QString requiredText(const Json &object, const char *key);
QStringList requiredTextList(const Json &object, const char *key);
bool requiredBool(const Json &object, const char *key);
// Only integral JSON numbers that fit 64 bits signed; 1.5, true or "1" fail.
std::int64_t requiredInteger(const Json &object, const char *key);
QUrl requiredLocation(const Json &object, const char *key);
QMap<QString, QString> requiredTextMap(const Json &object, const char *key);

std::optional<QString> optionalText(const Json &object, const char *key);
std::optional<std::int64_t> optionalInteger(const Json &object, const char *key);
std::optional<QUrl> optionalLocation(const Json &object, const char *key);
// The value under `key` when present and not null.
const Json *optionalValue(const Json &object, const char *key);

Json locationJson(const QUrl &location);
Json textMapJson(const QMap<QString, QString> &map);

void putOptional(Json &object, const char *key, const std::optional<QString> &value);
void putOptional(Json &object, const char *key, const std::optional<std::int64_t> &value);
void putOptional(Json &object, const char *key, const std::optional<QUrl> &value);

// Fails a read of an enumeration whose text is none of its raw values.
[[noreturn]] void failUnknownValue(const Json &value, const char *typeName);

} // namespace orvane::modeljson
