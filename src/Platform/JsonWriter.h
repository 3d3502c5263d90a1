#pragma once
// The one writer for every JSON file and payload the system produces. Its output matches the
// platform encoder byte for byte: "/" written as "\/", text as UTF-8, whole doubles without ".0",
// and either the compact form or the pretty form with "key" : value and two-space indentation.
#include <QtCore/QByteArray>
#include <QtCore/QStringView>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace platform {

enum class JsonLayout {
    compact, // {"a":1,"b":[1,2]}
    pretty,  // two-space indentation, one member per line, "key" : value, no trailing newline
};

enum class JsonKeys {
    sorted,        // by the UTF-8 bytes of the keys
    encodingOrder, // as inserted; a plain nlohmann::json has no other order than sorted
};

enum class JsonSlashes {
    escaped,   // "a\/b", as the platform encoder writes by default
    unescaped, // "a/b", for files other tools read and compare as text
};

// Throws UserError for a value JSON cannot hold: a non-finite double, text that is not valid UTF-8,
// binary data or a discarded value.
QByteArray writeJson(const nlohmann::json &value, JsonLayout layout = JsonLayout::compact,
                     JsonKeys keys = JsonKeys::sorted, JsonSlashes slashes = JsonSlashes::escaped);
QByteArray writeJson(const nlohmann::ordered_json &value, JsonLayout layout = JsonLayout::compact,
                     JsonKeys keys = JsonKeys::sorted, JsonSlashes slashes = JsonSlashes::escaped);

// The same output appended to a buffer the caller owns (a message frame, a line of a log).
// On an error the buffer may hold part of the value.
void appendJson(std::string &out, const nlohmann::json &value, JsonLayout layout = JsonLayout::compact,
                JsonKeys keys = JsonKeys::sorted, JsonSlashes slashes = JsonSlashes::escaped);
void appendJson(std::string &out, const nlohmann::ordered_json &value, JsonLayout layout = JsonLayout::compact,
                JsonKeys keys = JsonKeys::sorted, JsonSlashes slashes = JsonSlashes::escaped);

// The writer's forms of single values, for encoders that stream a value of their own instead of building a
// document: a JSON string of UTF-8 text (throws for text that is not valid UTF-8) and a finite double
// (throws for any other).
void appendJsonString(std::string &out, std::string_view utf8, JsonSlashes slashes = JsonSlashes::escaped);
void appendJsonDouble(std::string &out, double value);
// A JSON string of Qt text, written as its UTF-8.
void appendJsonText(std::string &out, QStringView text, JsonSlashes slashes = JsonSlashes::escaped);

} // namespace platform
