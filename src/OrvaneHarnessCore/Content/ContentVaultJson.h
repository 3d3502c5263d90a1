#pragma once
// The JSON form of the vault's values: compact UTF-8, keys in the order the fields are declared, optional
// fields without a value left out; UUIDs as upper-case id text, dates as seconds since 2001 (the same
// double reads back), bytes as standard Base64 with padding. Decoding is strict: a missing required key,
// a value of another JSON type, a malformed UUID or Base64 text fails the whole value with
// ContentVaultError::invalidData; unknown keys are ignored, and null reads as an absent optional value.
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include <QtCore/QByteArray>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace orvane {

void appendContentJson(std::string &out, const ProjectTask &task);
void appendContentJson(std::string &out, const ProjectTaskList &list);
void appendContentJson(std::string &out, const ProjectNote &note);
void appendContentJson(std::string &out, const ProjectContent &content);
void appendContentJson(std::string &out, const ProjectContentVault &vault);

// The same text as appendContentJson, built in `scratch` and handed to `consume` in order whenever an item
// of an array took it past `piece` bytes, and once at the end; `consume` takes the text and leaves
// `scratch` empty. A large vault is sealed this way without its whole plaintext in memory at once.
void streamContentJson(std::string &scratch, const ProjectContentVault &vault, size_t piece,
                       const std::function<void(std::string &)> &consume);

template <typename Value>
QByteArray encodeContentJson(const Value &value)
{
    std::string out;
    appendContentJson(out, value);
    return QByteArray(out.data(), qsizetype(out.size()));
}

// One of the five value types from parsed JSON, or from JSON text.
template <typename Value>
Value contentFromJson(const nlohmann::json &json);
template <typename Value>
Value decodeContentJson(const QByteArray &bytes);

// Standard Base64 with padding and nothing else; nothing for any other text.
std::optional<QByteArray> strictBase64(std::string_view text);

} // namespace orvane
