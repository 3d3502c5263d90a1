#pragma once
// Reading helpers shared by the records' JSON forms. Every failure is nlohmann's own exception, so a
// failed read never yields a partial record.
#include "Platform/JsonQt.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin::jsonfields {

using Json = nlohmann::json;

// A key that must be present and hold a string.
QString requiredText(const Json &object, const char *key);
// A key that must be present and hold an array of strings.
QStringList requiredTextList(const Json &object, const char *key);
// Missing or null: absent. Any other value must have the right type.
std::optional<QString> optionalText(const Json &object, const char *key);
std::optional<bool> optionalBool(const Json &object, const char *key);
std::optional<QUrl> optionalURL(const Json &object, const char *key);

// An address text as the JSON forms accept it; throws when the text does not parse.
QUrl urlFromText(const QString &text, const Json &context);
// An address as the JSON forms write it: its full, percent-encoded text.
std::string urlText(const QUrl &url);

void putOptional(Json &object, const char *key, const std::optional<QString> &value);
void putOptional(Json &object, const char *key, const std::optional<bool> &value);
void putOptional(Json &object, const char *key, const std::optional<QUrl> &value);

// Fails a read with nlohmann's error for a value outside the accepted set.
[[noreturn]] void failUnknownValue(const Json &value, const char *typeName);

} // namespace tavrin::jsonfields
